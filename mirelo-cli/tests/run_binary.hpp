// Runs the built mirelo-cli (or any program) as a child process and collects what it wrote.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace mirelo::testing {

struct RunOptions {
    // Arguments after the program name.
    std::vector<std::string> args;
    // Set for the child on top of the parent's environment, from which every MIRELO_ setting
    // is removed first.
    std::vector<std::pair<std::string, std::string>> env;
    // Standard input's bytes; the child reads end of input after them.
    std::string stdin_data;
    // Standard output is a pipe whose reader is gone before the child starts.
    bool stdout_without_reader = false;
    // Runs `wrapper + [program] + args`, e.g. {"sh", "-c", "exec \"$0\" \"$@\" >&-"}.
    std::vector<std::string> wrapper;
    // The child's ends of its three pipes are non-blocking, as a parent may leave them.
    bool nonblocking_stdio = false;
    // Standard input stays empty, but open, this long before its bytes are written.
    std::chrono::milliseconds stdin_pause{0};
    // Standard output and standard error are each left unread until their pipe is full (or the
    // child has ended), then read a few KiB at a time with pauses between.
    bool slow_reader = false;
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal that ended the child
};

RunResult run_program(const std::string& program, const RunOptions& options);

// run_program on MIRELO_CLI_BINARY.
RunResult run_cli(const RunOptions& options);

// Names of the entries of a directory, sorted; empty when it does not exist.
std::vector<std::string> list_dir(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace mirelo::testing
