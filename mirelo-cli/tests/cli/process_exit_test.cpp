// Cli::parse ends the process itself for help, version and refusals: run it in a child.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "runtime/startup.hpp"

namespace mirelo::cli {
namespace {

// Status the child ends with when Cli::parse returns instead of ending the process itself. A
// parsed command line should produce it.
constexpr int k_returned = 77;

struct ChildRun {
    int status;
    std::string out;
    std::string err;
};

// The child wrote through a descriptor that shares this file's offset, so the position sits at the
// end and must be rewound before reading.
std::string read_all(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

enum class Stdout { File, Closed, BrokenPipe };

// Runs Cli::parse in a child with the colour variables unset but for `environment`; standard
// error goes to a file, standard output to a file, nowhere, or a pipe nobody reads (after the
// process's start-up, as in a run).
ChildRun run_parse(std::vector<std::string> args,
                   std::vector<std::pair<const char*, const char*>> environment = {},
                   Stdout stdout_to = Stdout::File) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // Flushes every stdio buffer before fork, so text still buffered in the parent is not written
    // a second time by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // The child rewires its descriptors, resets the colour variables and calls Cli::parse. It
    // never returns to the parent's test code.
    if (child == 0) {
        int pipe_ends[2];
        switch (stdout_to) {
            case Stdout::File: ::dup2(::fileno(out), STDOUT_FILENO); break;
            case Stdout::Closed: ::close(STDOUT_FILENO); break;
            case Stdout::BrokenPipe:
                if (::pipe(pipe_ends) != 0) std::_Exit(99);
                ::close(pipe_ends[0]);
                ::dup2(pipe_ends[1], STDOUT_FILENO);
                // The signal as a fresh process has it, and the start-up every run goes through.
                std::signal(SIGPIPE, SIG_DFL);
                start_up();
                break;
        }
        ::dup2(::fileno(err), STDERR_FILENO);
        // The parent's own colour settings are cleared so that only the environment argument
        // decides.
        for (const char* name : {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TERM", "CI"}) {
            ::unsetenv(name);
        }
        for (const auto& [name, value] : environment) ::setenv(name, value, 1);
        std::vector<char*> argv;
        // args is a copy owned by this frame, so data() gives writable char pointers that stay
        // alive while parse runs.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        (void)Cli::parse(static_cast<int>(args.size()), argv.data());
        // _Exit skips stdio flushing and atexit handlers, so buffers copied from the parent are
        // not written out again.
        std::_Exit(k_returned);
    }
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    // A child killed by a signal, SIGPIPE for example, gets status -1, which no test expects.
    ChildRun run{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, read_all(out), read_all(err)};
    std::fclose(out);
    std::fclose(err);
    return run;
}

// The bare command line must write exactly the help screen to standard error, with status 2 and
// nothing on standard output.
TEST(ProcessExitTest, EachOutcomeEndsWithItsStreamAndStatus) {
    const ChildRun help = run_parse({"mirelo-cli", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("A local temporary agent room conversation log\n"));
    EXPECT_EQ(help.err, "");

    const ChildRun version = run_parse({"/usr/bin/mc", "-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "mirelo-cli 0.2.0\n");

    const ChildRun bare = run_parse({"mirelo-cli"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);

    const ChildRun refused = run_parse({"mirelo-cli", "say"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with("error: the following required arguments"));

    const ChildRun parsed = run_parse({"mirelo-cli", "hear", "R", "--as", "a"});
    EXPECT_EQ(parsed.status, k_returned);
    EXPECT_EQ(parsed.out + parsed.err, "");
}

// Standard output is a file rather than a terminal, so TERM and CI leave it plain. CLICOLOR_FORCE
// colours it unless NO_COLOR is also set.
TEST(ProcessExitTest, ColourFollowsTheEnvironmentOfRedirectedStreams) {
    const ChildRun plain = run_parse({"mirelo-cli", "-h"}, {{"TERM", "xterm"}, {"CI", "1"}});
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);

    const ChildRun forced = run_parse({"mirelo-cli", "-h"}, {{"CLICOLOR_FORCE", "1"}});
    EXPECT_NE(forced.out.find("\x1b[1m\x1b[4mUsage:\x1b[0m"), std::string::npos);

    const ChildRun suppressed = run_parse({"mirelo-cli", "-h"}, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}});
    EXPECT_EQ(suppressed.out, plain.out);
}

// Help is written to a closed descriptor or to a pipe with no reader. The status must stay 0 and
// no error text may appear.
TEST(ProcessExitTest, AFailedWriteKeepsTheStatus) {
    for (Stdout stdout_to : {Stdout::Closed, Stdout::BrokenPipe}) {
        SCOPED_TRACE(static_cast<int>(stdout_to));
        const ChildRun help = run_parse({"mirelo-cli", "help", "say"}, {}, stdout_to);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
    }
}

}  // namespace
}  // namespace mirelo::cli
