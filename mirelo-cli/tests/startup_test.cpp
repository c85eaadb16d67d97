// Reopening closed standard descriptors, run in a child so that the test's own stay intact.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/startup.hpp"

namespace mirelo::cli {
namespace {

bool is_dev_null(int fd) {
    struct stat null_info {};
    struct stat info {};
    return ::stat("/dev/null", &null_info) == 0 && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == null_info.st_rdev;
}

// Whether two descriptors share one open file: status flags belong to the open file, so a
// flag set through one shows through the other.
bool share_open_file(int a, int b) {
    const int flags = ::fcntl(a, F_GETFL);
    if (flags < 0 || ::fcntl(a, F_SETFL, flags | O_APPEND) != 0) return false;
    const bool shared = (::fcntl(b, F_GETFL) & O_APPEND) != 0;
    ::fcntl(a, F_SETFL, flags);
    return shared;
}

// Closes `closed` in a child, reopens, and gives the child's verdict: 0 when every closed
// descriptor is "/dev/null" opened for reading and writing and the later ones duplicate the
// first, a code naming the first failed check otherwise.
int reopen_in_child(const std::vector<int>& closed) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (int fd : closed) ::close(fd);
        reopen_closed_standard_descriptors();
        for (int fd : closed) {
            if (!is_dev_null(fd)) ::_exit(10 + fd);
            if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) ::_exit(20 + fd);
            if (fd != closed.front() && !share_open_file(closed.front(), fd)) ::_exit(30 + fd);
        }
        // A descriptor that was open keeps its own open file.
        for (int fd = 0; fd <= 2; ++fd) {
            if (std::find(closed.begin(), closed.end(), fd) == closed.end() &&
                share_open_file(closed.front(), fd)) {
                ::_exit(40 + fd);
            }
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StartupTest, ClosedStandardDescriptorsAreReopenedOnDevNull) {
    struct Case {
        std::string name;
        std::vector<int> closed;
    };
    const std::vector<Case> cases = {
        {"input alone", {0}},
        {"output alone", {1}},
        {"error alone", {2}},
        {"output duplicates the reopened input", {0, 1}},
        {"error duplicates the reopened output", {1, 2}},
        {"error duplicates the reopened input", {0, 2}},
        {"all three", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reopen_in_child(c.closed), 0);
    }
}

}  // namespace
}  // namespace mirelo::cli
