/*
 * Thin wrappers over POSIX file calls, each returning the errno in a std::expected instead of
 * throwing. Fd owns one descriptor and closes it on destruction, on move assignment or through
 * close(). The helpers retry calls that fail with EINTR, and loop over short reads and writes
 * until all bytes are moved or the file ends. create_dir_all builds missing parents recursively.
 * publish_no_replace falls back to publish_by_link when the file system refuses the exclusive
 * rename, so the target name is never overwritten either way.
 */
#include "storage/posix_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <mirelo/panic.hpp>

namespace mirelo::storage::posix {

namespace {

// errno must be read before any other call can change it, so callers use this right after the
// failing call.
std::unexpected<int> last_error() { return std::unexpected(errno); }

// "a/b/c" gives "a/b", "/a" gives "/", and "a" gives an empty view, which tells create_dir_all
// there is nothing above.
std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
    // Follows symbolic links, so a link to a directory counts as a directory.
    const SysResult<struct stat> st = stat_following(path);
    return st && S_ISDIR(st->st_mode);
}

// One mkdir; an existing directory counts as made.
SysResult<void> make_one_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    // Saved first because the stat inside is_directory may overwrite errno.
    const int code = errno;
    // ENOENT means a parent is missing, so no stat is done; any other error with a directory in
    // place (usually EEXIST) counts as made, else the original code is returned.
    if (code != ENOENT && is_directory(path)) return {};
    return std::unexpected(code);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check, moving an Fd into itself would close the descriptor it keeps.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Fd::~Fd() {
    if (m_fd >= 0) ::close(m_fd);
}

SysResult<void> Fd::close() {
    // Cleared before closing so the destructor never closes the same number again, even when close
    // fails.
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close is interrupted, so EINTR is no failure.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
}

SysResult<struct stat> stat_following(const std::string& path) { return stat_following(path.c_str()); }

SysResult<struct stat> stat_following(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return last_error();
    return st;
}

SysResult<struct stat> stat_no_follow(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    return st;
}

SysResult<struct stat> stat_open(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_error();
    return st;
}

SysResult<void> create_dir_all(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return {};
    const std::string dir(path);
    SysResult<void> made = make_one_dir(dir);
    // Only a missing parent is worth recursing for; success and every other error are final.
    if (made || made.error() != ENOENT) return made;
    const std::string_view parent = parent_of(path);
    // A relative single name has no parent to make, so its ENOENT stands.
    if (parent.empty() || parent == path) return made;
    if (SysResult<void> above = create_dir_all(parent); !above) return above;
    // Second attempt once the parents exist; for "x/y/z" with only x missing, y is made by the
    // recursion and z here.
    return make_one_dir(dir);
}

SysResult<Fd> create_exclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    return Fd(fd);
}

SysResult<Fd> open_for_reading(const char* path) {
    // Non-blocking, so that a FIFO (or a link to one) under a message name reads as empty
    // instead of waiting for a writer forever; regular files ignore the flag.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_error();
    return Fd(fd);
}

std::expected<void, WriteFailure> write_all_at(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t size = bytes.size() - written;
        // Each call writes at offset `written`, so a retry continues exactly where the last one
        // stopped, whatever the descriptor's file position.
        const ssize_t n = ::pwrite(fd, bytes.data() + written, size, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(WriteFailure{errno, size, written});
        // A write of zero bytes would otherwise loop forever, so it ends the series with code 0.
        if (n == 0) return std::unexpected(WriteFailure{0, size, written});
        written += static_cast<std::size_t>(n);
    }
    return {};
}

SysResult<std::string> read_up_to(int fd, std::uint64_t size, std::string buffer) {
    std::string bytes = std::move(buffer);
    int failure = 0;
    // Filled straight from the file, without first clearing the buffer.
    bytes.resize_and_overwrite(static_cast<std::size_t>(size),
                               [fd, &failure](char* data, std::size_t wanted) {
                                   std::size_t got = 0;
                                   while (got < wanted) {
                                       const ssize_t n = ::read(fd, data + got, wanted - got);
                                       if (n < 0 && errno == EINTR) continue;
                                       if (n < 0) {
                                           failure = errno;
                                           break;
                                       }
                                       // End of file: stop with what was read.
                                       if (n == 0) break;
                                       got += static_cast<std::size_t>(n);
                                   }
                                   return got;
                               });
    if (failure != 0) return std::unexpected(failure);
    return bytes;
}

SysResult<void> sync_and_close(Fd fd) {
    // A failing fsync returns before close; the descriptor is then closed by Fd's destructor
    // without a report.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return last_error();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return last_error();
    return fd.close();
}

SysResult<void> publish_no_replace(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE an existing `to` fails with EEXIST instead of being replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int code = errno;
    // File systems without the exclusive rename say so with one of these.
    if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) return publish_by_link(from, to);
    return std::unexpected(code);
}

SysResult<void> publish_by_link(const std::string& from, const std::string& to) {
    // link also fails with EEXIST when `to` exists, so the fallback keeps the no-replace rule.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    // Both names hold the data now; losing the temporary name is only untidy.
    ::unlink(from.c_str());
    return {};
}

std::string random_alphanumeric(std::size_t length) {
    static constexpr std::string_view k_alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    name.reserve(length);
    // Up to 64 random bytes per call; about 248 of every 256 are kept, so a name needs slightly
    // more bytes than its length.
    unsigned char pool[64];
    while (name.size() < length) {
        const ssize_t n = ::getrandom(pool, sizeof pool, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) panic("no randomness from the operating system");
        for (ssize_t i = 0; i < n && name.size() < length; ++i) {
            // 248 = 4 * 62: dropping the rest keeps every character equally likely.
            if (pool[i] < 248) name += k_alphabet[pool[i] % k_alphabet.size()];
        }
    }
    return name;
}

}  // namespace mirelo::storage::posix
