// Writing a whole byte range to a descriptor, the one loop every writer of this program uses.
#pragma once

#include <string_view>

namespace mirelo::cli {

// Hands every byte to the system, retrying after interruptions and short writes, and waiting
// while a non-blocking descriptor is full. Returns 0, or the errno of the write that failed
// (bytes before it stay written). Async-signal-safe.
int write_fully(int fd, std::string_view bytes);

}  // namespace mirelo::cli
