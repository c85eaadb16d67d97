// Stack traces of the calling thread, as the error report and the internal-failure report
// show them.
#pragma once

#include <string>

namespace mirelo::cli {

enum class TraceDetail {
    Short,  // symbol names only, from the caller down to the program's entry
    Full,   // every frame with its address and module
};

// The calling thread's stack, one frame per line, innermost first, without a final line
// break. `skip` more frames above the caller are left out (report machinery).
std::string capture_backtrace(TraceDetail detail, int skip = 0);

}  // namespace mirelo::cli
