/*
 * Spawns a program as a child process with pipes on its standard input, output and error, then
 * writes its input and collects its output in one poll loop, and finally reaps it and reports how
 * it ended. child_environment and pointers build the null-terminated argument and environment
 * arrays that posix_spawnp takes. A pipe end set to -1 counts as closed, and the loop runs until
 * all three parent ends are closed. The remaining helpers list a directory and read or write whole
 * files in binary mode.
 */
#include "run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace mirelo::testing {

namespace {

// Both ends are close-on-exec, so the child keeps only the copies dup2 puts on 0, 1 and 2, because
// a dup2 copy does not carry the flag. With no destructor, every end must be closed through
// close_fd.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
};

// Setting -1 makes a second call harmless and tells the poll loop that the end is gone.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// MIRELO_ entries are dropped, and so is any entry whose name options.env sets again. The pairs
// from options.env are then appended. Example: PATH=/bin and MIRELO_X=1 with env {PATH, /usr/bin}
// gives {PATH=/usr/bin}.
std::vector<std::string> child_environment(const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("MIRELO_")) continue;
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool overridden = std::any_of(options.env.begin(), options.env.end(),
                                            [&](const auto& kv) { return kv.first == name; });
        if (!overridden) env.emplace_back(entry);
    }
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    return env;
}

// The pointers refer to the strings' own buffers, so `texts` must stay alive and unchanged until
// the spawn. The trailing nullptr ends the array, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

RunResult run_program(const std::string& program, const RunOptions& options) {
    // A child that exits before reading its input must not end the test by a signal.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe in;
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // Descriptors the test runner left open would count against limits set for the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Closing the only read end before the spawn makes the child's writes to standard output fail
    // with EPIPE. The loop then never reads that stream.
    if (options.stdout_without_reader) close_fd(out.read);

    // argv[0], which posix_spawnp searches on PATH, is the wrapper's first word when a wrapper is
    // given, and the program otherwise.
    std::vector<std::string> argv_text = options.wrapper;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_text = child_environment(options);
    std::vector<char*> argv = pointers(argv_text);
    std::vector<char*> envp = pointers(env_text);

    if (options.nonblocking_stdio) {
        // Status flags belong to the open file, so the child's duplicates share O_NONBLOCK. The
        // parent's ends are separate open files and stay blocking.
        for (const int fd : {in.read, out.write, err.write}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }

    // The child starts with the signals a shell gives it, not with those this process ignores:
    // the program has to set aside by itself what would kill it on a failed write.
    posix_spawnattr_t attributes;
    // An ignored signal stays ignored across exec, and this process ignores SIGPIPE. Resetting
    // both signals to their default is what gives the child a shell's dispositions.
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    // Closing the child's ends here lets the read ends reach end of file once the child closes its
    // output. Without this the loop would never end.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(in.read);
    close_fd(out.write);
    close_fd(err.write);
    if (spawned != 0) throw std::runtime_error("spawn failed: " + argv_text[0]);

    RunResult result;
    std::string_view pending = options.stdin_data;
    // With no bytes and no pause, input is closed at once, so the child reads end of input
    // immediately.
    if (pending.empty() && options.stdin_pause.count() == 0) close_fd(in.write);
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    const auto stdin_due = std::chrono::steady_clock::now() + options.stdin_pause;
    // A slow reader leaves each pipe unread until it is full; the child has then met a full pipe.
    std::array<bool, 2> held{options.slow_reader, options.slow_reader};
    std::optional<int> status;
    // Each pass polls, reads what is ready, and writes what input the pipe accepts.
    while (out.read >= 0 || err.read >= 0 || in.write >= 0) {
        const bool stdin_waits = in.write >= 0 && std::chrono::steady_clock::now() < stdin_due;
        // A held stream may never fill if the child exits early, so the child is reaped without
        // blocking. Its status then releases the hold.
        if (!status && (held[0] || held[1])) {
            int ended = 0;
            if (::waitpid(pid, &ended, WNOHANG) == pid) status = ended;
        }
        for (auto [fd, i] : {std::pair{out.read, std::size_t{0}}, std::pair{err.read, std::size_t{1}}}) {
            int queued = 0;
            // The hold ends when the child has ended, the end is closed, or the queued bytes reach
            // the pipe's capacity. With a 65536-byte pipe, that happens when FIONREAD reports
            // 65536.
            if (held[i] && (status || fd < 0 ||
                            (::ioctl(fd, FIONREAD, &queued) == 0 && queued >= ::fcntl(fd, F_GETPIPE_SZ)))) {
                held[i] = false;
            }
        }
        // A negative descriptor is left out of the poll.
        std::array<pollfd, 3> fds{{{held[0] ? -1 : out.read, POLLIN, 0},
                                   {held[1] ? -1 : err.read, POLLIN, 0},
                                   {stdin_waits ? -1 : in.write, POLLOUT, 0}}};
        // A pending pause or hold needs rechecking, so poll wakes every millisecond. Otherwise it
        // blocks until an end is ready.
        const int timeout = stdin_waits || held[0] || held[1] ? 1 : -1;
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        std::array<char, 65536> buffer{};
        // 4096 bytes per pass with a 1 ms sleep drains a full 65536-byte pipe in 16 passes.
        const std::size_t chunk = options.slow_reader ? 4096 : buffer.size();
        for (auto [fd, target] : {std::pair{&out.read, &result.out}, std::pair{&err.read, &result.err}}) {
            const pollfd& p = fd == &out.read ? fds[0] : fds[1];
            // revents also reports POLLHUP, so read returns 0 and the end is closed.
            if (*fd < 0 || p.revents == 0) continue;
            const ssize_t n = ::read(*fd, buffer.data(), chunk);
            if (n > 0) {
                target->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close_fd(*fd);
            }
        }
        if (in.write >= 0 && fds[2].revents != 0) {
            // The end is non-blocking, so a write may take only part of `pending`. A zero-byte
            // write after a pause leaves `pending` empty and closes input.
            const ssize_t n = ::write(in.write, pending.data(), pending.size());
            if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
            // EPIPE from a child that exited unread closes input instead of killing this process,
            // because SIGPIPE is ignored.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) close_fd(in.write);
        }
        if (options.slow_reader) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int ended = status.value_or(0);
    // This blocking wait runs only if the loop did not already reap the child, and it is retried
    // on EINTR.
    while (!status && ::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
    }
    // A signal maps to 128 plus its number, as in a shell; SIGPIPE (13) gives 141.
    result.status = WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + WTERMSIG(ended);
    return result;
}

RunResult run_cli(const RunOptions& options) { return run_program(MIRELO_CLI_BINARY, options); }

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload, a missing directory yields an empty range instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorting gives a fixed order that does not depend on the filesystem.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace mirelo::testing
