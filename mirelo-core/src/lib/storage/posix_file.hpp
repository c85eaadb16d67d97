// The POSIX file calls the local storage service is built from, each failing with its errno.
// Nothing here knows about storage errors, threads or paths relative to a room.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mirelo::storage::posix {

template <class T>
using SysResult = std::expected<T, int>;  // the errno on failure

// An owned file descriptor, closed when dropped unless closed explicitly.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return m_fd; }
    // Closes now, reporting what close() says; the descriptor is gone either way.
    SysResult<void> close();

private:
    int m_fd = -1;
};

// Metadata, following symbolic links (stat) or not (lstat), or of an open file (fstat).
SysResult<struct stat> stat_following(const std::string& path);
SysResult<struct stat> stat_following(const char* path);
SysResult<struct stat> stat_no_follow(const std::string& path);
SysResult<struct stat> stat_open(int fd);

// Creates the directory and every missing parent, each with mode 0777 before the umask.
// An existing directory (or a symbolic link to one) is success; anything else in the way fails.
SysResult<void> create_dir_all(std::string_view path);

// Creates a new file for writing, mode 0666 before the umask; EEXIST when any entry, even a
// dangling symbolic link, has that name.
SysResult<Fd> create_exclusive(const std::string& path);
SysResult<Fd> open_for_reading(const char* path);

// Where a series of positional writes stopped: the errno (0 when the system wrote nothing
// without saying why), the bytes the failing call asked to write, and the bytes written before.
struct WriteFailure {
    int code;
    std::size_t size;
    std::size_t written;
};
std::expected<void, WriteFailure> write_all_at(int fd, std::string_view bytes);

// At most `size` bytes from offset 0; fewer only when the file ends first. The bytes take over
// `buffer`'s storage (its content is dropped), which spares an allocation when it is large enough.
SysResult<std::string> read_up_to(int fd, std::uint64_t size, std::string buffer = std::string());

// Makes the written data durable (retrying when interrupted), reads the file's metadata and
// closes the descriptor.
SysResult<void> sync_and_close(Fd fd);

// Gives the file `from` the name `to` without ever replacing an existing entry: EEXIST when
// `to` is taken. `from` is left in place on failure.
SysResult<void> publish_no_replace(const std::string& from, const std::string& to);
// The same for file systems that refuse an exclusive rename: a hard link, then the old name goes.
SysResult<void> publish_by_link(const std::string& from, const std::string& to);

// A fresh random name of ASCII letters and digits.
std::string random_alphanumeric(std::size_t length);

}  // namespace mirelo::storage::posix
