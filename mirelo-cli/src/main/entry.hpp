// The process entry: start-up, `main`, the error report and the exit status.
#pragma once

namespace mirelo::cli {

// 0 on success, 1 after the error report, 101 after an internal failure.
int run_process(int argc, char** argv);

}  // namespace mirelo::cli
