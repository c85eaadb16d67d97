// Runs a piece of a test in a child process, optionally as the unprivileged user 65534, and
// hands back the text the child produced. Tests run as root, so permission checks need this.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace mirelo::testing {

inline constexpr uid_t k_nobody = 65534;

// The child's text, or a line starting with "child failed" when it could not run the body.
inline std::string in_child(const std::function<std::string()>& body, bool as_nobody = false) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string out;
        if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setresgid(k_nobody, k_nobody, k_nobody) != 0 ||
                          ::setresuid(k_nobody, k_nobody, k_nobody) != 0)) {
            out = "child failed to drop privileges";
        } else {
            try {
                out = body();
            } catch (const std::exception& e) {
                out = std::string("child failed: ") + e.what();
            }
        }
        std::size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::write(pipe_fds[1], out.data() + sent, out.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: abnormal exit";
    return out;
}

inline std::string as_nobody(const std::function<std::string()>& body) { return in_child(body, true); }

}  // namespace mirelo::testing
