#include <mirelo/storage/fs.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <mirelo/io_error.hpp>

#include "storage/blocking.hpp"
#include "storage/posix_file.hpp"

namespace mirelo::storage {

namespace {

using posix::Fd;
using posix::SysResult;

constexpr std::size_t k_staged_name_length = 32;

std::shared_ptr<const IoError> os_source(int code) {
    return std::make_shared<const IoError>(IoError::from_errno(code));
}

template <class T>
Result<T> mapped(SysResult<T> result) {
    if (!result) return std::unexpected(from_os_error(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

StorageError write_failure(const posix::WriteFailure& failure) {
    // A write that made no progress without an errno: the system's "write zero" case.
    StorageError error = failure.code == 0 ? StorageError(ErrorKind::Unexpected, "write zero").temporary()
                                           : from_os_error(failure.code);
    return std::move(error)
        .with_context("size", std::to_string(failure.size))
        .with_context("written", std::to_string(failure.written));
}

StorageError close_failure(int code, std::size_t written) {
    return from_os_error(code).with_context("written", std::to_string(written));
}

std::string_view parent_of(std::string_view path) { return path.substr(0, path.find_last_of('/')); }

// A byte at a path's end that neither white-space trimming nor turning '\\' into '/' changes.
bool plain_end(char c) { return c > ' ' && c < '\x7f' && c != '\\'; }

// True when the entry's path relative to the root (prefix and name) is kept as it is listed:
// not when turning '\\' into '/' or normalising would change it, since that path would name
// another object (" X" and "\\X" would both read X), and say never writes such a name. Plain
// names, which are nearly all, are judged without normalising.
bool kept_as_listed(std::string_view relative, bool plain_prefix, bool root, std::string_view name) {
    const bool plain = plain_prefix && plain_end(name.back()) && (!root || plain_end(name.front())) &&
                       name.find('\\') == std::string_view::npos;
    return plain || (relative.find('\\') == std::string_view::npos && normalize_path(relative) == relative);
}

EntryMode mode_of(unsigned char type) {
    return type == DT_DIR ? EntryMode::Dir : type == DT_REG ? EntryMode::File : EntryMode::Other;
}

// Runs on the pool: D missing or not a directory lists as nothing at all.
Result<Listing> list_directory(const std::string& dir, const std::string& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
    if (!handle) {
        if (errno == ENOENT || errno == ENOTDIR) return Listing{};
        return std::unexpected(from_os_error(errno));
    }
    Listing entries;
    entries.add(path, EntryMode::Dir);
    const std::string prefix = path == "/" ? "" : path.ends_with('/') ? path : path + '/';
    // Names under such a prefix come through normalisation unchanged when their own ends are plain.
    const bool plain_prefix =
        prefix.empty() || (plain_end(prefix.front()) && prefix.find('\\') == std::string::npos);
    // Storage that serves every entry in turn, for the paths that are put together.
    std::string joined = prefix;
    const int dir_fd = ::dirfd(handle.get());
    // The directory gives each entry's type with its name, so metadata is read only where it
    // does not, and for the first entry: a directory that may be read but not searched then
    // fails the listing just as reading every entry's metadata would.
    bool searchable = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle.get());
        if (entry == nullptr) {
            if (errno == 0 || errno == ENOENT) break;
            return std::unexpected(
                from_os_error(errno).with_context("listed", std::to_string(entries.size())));
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN || !searchable) {
            struct stat st {};
            if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Removed since it was read from the directory: as if it had never been there.
                if (errno == ENOENT) continue;
                return std::unexpected(
                    from_os_error(errno).with_context("listed", std::to_string(entries.size())));
            }
            searchable = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Under the root a file's name is its path as it is; other paths are put together.
        std::string_view relative = name;
        if (!prefix.empty() || type == DT_DIR) {
            joined.resize(prefix.size());
            joined += name;
            relative = joined;
        }
        if (!kept_as_listed(relative, plain_prefix, prefix.empty(), name)) continue;
        // A name holds no '/', so a directory's path gains its own.
        if (type == DT_DIR) {
            joined += '/';
            relative = joined;
        }
        entries.add(relative, mode_of(type));
    }
    return entries;
}

// An object's absolute path for the system calls of one job, kept on the stack when it fits:
// a room's reads build one each.
class AbsolutePath {
public:
    AbsolutePath(std::string_view root, std::string_view path) {
        const std::size_t size = root.size() + 1 + path.size();
        if (size >= sizeof m_inline) m_long.resize(size);
        char* out = size >= sizeof m_inline ? m_long.data() : m_inline;
        m_text = out;
        out = std::copy(root.begin(), root.end(), out);
        if (!root.ends_with('/')) *out++ = '/';
        out = std::copy(path.begin(), path.end(), out);
        *out = '\0';
    }
    AbsolutePath(const AbsolutePath&) = delete;
    AbsolutePath& operator=(const AbsolutePath&) = delete;

    const char* c_str() const { return m_text; }

private:
    char m_inline[512];
    std::string m_long;
    const char* m_text = nullptr;
};

std::uint64_t size_of(const struct stat& st) { return static_cast<std::uint64_t>(st.st_size); }

// Runs on the pool: the size the file's metadata states, then at most that many bytes (fewer
// when it ends first; a file that grew is not read past it), with one lookup of the path. The
// file is opened first and its size read from the open file; when the open fails, the size
// query that would have come first decides whether the failure is the size query's or the
// read's. A file larger than `max_size` is not read.
std::expected<SizedBytes, WholeReadError> read_up_to_stated_size(const char* target, std::uint64_t max_size,
                                                                 std::string buffer) {
    SysResult<Fd> file = posix::open_for_reading(target);
    if (!file) {
        SysResult<struct stat> st = posix::stat_following(target);
        if (!st) return std::unexpected(WholeReadError(from_os_error(st.error())));
        return std::unexpected(WholeReadError(from_os_error(file.error()), size_of(*st)));
    }
    SysResult<struct stat> st = posix::stat_open(file->get());
    if (!st) return std::unexpected(WholeReadError(from_os_error(st.error())));
    if (size_of(*st) > max_size) return SizedBytes{size_of(*st), {}};
    SysResult<std::string> bytes = posix::read_up_to(file->get(), size_of(*st), std::move(buffer));
    if (!bytes) return std::unexpected(WholeReadError(from_os_error(bytes.error()), size_of(*st)));
    return SizedBytes{size_of(*st), std::move(*bytes)};
}

class FsService final : public StorageService {
public:
    FsService(std::string root, std::optional<std::string> staging)
        : m_root(std::move(root)), m_staging(std::move(staging)) {}

    std::string_view name() const override { return "fs"; }

    asio::awaitable<Result<void>> write_if_absent(const std::string& path, std::string bytes) override {
        const std::string target = absolute(path);
        // Jobs are named before being awaited: g++ 12 destroys a lambda temporary of an awaited
        // expression twice when it owns a capture.
        auto make_parent = [dir = std::string(parent_of(target))] {
            return mapped(posix::create_dir_all(dir));
        };
        Result<void> parent = co_await run_blocking(std::move(make_parent));
        if (!parent) co_return parent;
        if (m_staging) co_return co_await write_staged(target, bytes);

        Result<Fd> file = co_await run_blocking([&target]() -> Result<Fd> {
            SysResult<Fd> created = posix::create_exclusive(target);
            if (!created && created.error() == EEXIST) {
                return std::unexpected(
                    StorageError(ErrorKind::ConditionNotMatch, "The file already exists in the filesystem")
                        .with_source(os_source(EEXIST)));
            }
            return mapped(std::move(created));
        });
        if (!file) co_return std::unexpected(std::move(file.error()));
        co_return co_await write_and_close(std::move(*file), bytes);
    }

    // The jobs own what they use, so these hand back the job's awaitable without a frame of their own.
    asio::awaitable<Result<Listing>> list(const std::string& path) override {
        std::string dir = path == "/" ? m_root : absolute(path);
        while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
        return run_blocking([dir = std::move(dir), path] { return list_directory(dir, path); });
    }

    // The root, the path and the buffer are borrowed: the service and the handle's read outlive
    // the job.
    asio::awaitable<std::expected<SizedBytes, WholeReadError>> read_whole(std::string_view path,
                                                                          std::uint64_t max_size,
                                                                          std::string& buffer) override {
        return run_blocking([this, path, max_size, &buffer] {
            return read_up_to_stated_size(AbsolutePath(m_root, path).c_str(), max_size, std::move(buffer));
        });
    }

private:
    std::string absolute(const std::string& path) const {
        std::string joined;
        joined.reserve(m_root.size() + 1 + path.size());
        joined += m_root;
        if (!m_root.ends_with('/')) joined += '/';
        joined += path;
        return joined;
    }

    // Writes every byte on the pool, then makes them durable and closes here, on the caller.
    asio::awaitable<Result<void>> write_and_close(Fd file, std::string_view bytes) {
        Result<void> written = co_await run_blocking([fd = file.get(), bytes]() -> Result<void> {
            std::expected<void, posix::WriteFailure> all = posix::write_all_at(fd, bytes);
            if (!all) return std::unexpected(write_failure(all.error()));
            return {};
        });
        if (!written) co_return written;
        SysResult<void> closed = posix::sync_and_close(std::move(file));
        if (!closed) co_return std::unexpected(close_failure(closed.error(), bytes.size()));
        co_return Result<void>{};
    }

    // The bytes go to a new file in the staging directory first and appear under the target's
    // name only once complete. Publishing never replaces an entry that appeared after the
    // existence test: another writer's message is never lost, and the loser's file is removed.
    asio::awaitable<Result<void>> write_staged(const std::string& target, std::string_view bytes) {
        Result<void> absent = co_await run_blocking([&target]() -> Result<void> {
            SysResult<struct stat> st = posix::stat_no_follow(target);
            if (st) return std::unexpected(taken());
            if (st.error() != ENOENT) return std::unexpected(from_os_error(st.error()));
            return {};
        });
        if (!absent) co_return absent;

        std::string staged;
        Result<Fd> file = co_await run_blocking([this, &staged]() -> Result<Fd> {
            for (;;) {
                staged = *m_staging + '/' + posix::random_alphanumeric(k_staged_name_length);
                SysResult<Fd> created = posix::create_exclusive(staged);
                if (created || created.error() != EEXIST) return mapped(std::move(created));
            }
        });
        if (!file) co_return std::unexpected(std::move(file.error()));

        Result<void> written = co_await write_and_close(std::move(*file), bytes);
        if (written) {
            SysResult<void> published = posix::publish_no_replace(staged, target);
            if (published) co_return written;
            written = std::unexpected(published.error() == EEXIST ? taken().with_source(os_source(EEXIST))
                                                                  : from_os_error(published.error()));
        }
        ::unlink(staged.c_str());
        co_return written;
    }

    static StorageError taken() {
        return StorageError(ErrorKind::ConditionNotMatch,
                            "file already exists, doesn't match the condition if_not_exists");
    }

    std::string m_root;
    std::optional<std::string> m_staging;
};

// Steps shared by the root and the staging directory: create when missing, then resolve.
StorageError build_failure(std::string message, int code) {
    return StorageError(ErrorKind::Unexpected, std::move(message)).with_source(os_source(code));
}

std::expected<void, int> create_if_missing(const std::string& dir) {
    SysResult<struct stat> st = posix::stat_following(dir);
    // Any other failure to read the metadata shows when the path is resolved.
    if (st || st.error() != ENOENT) return {};
    return posix::create_dir_all(dir);
}

SysResult<std::string> canonical(const std::string& dir) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(dir.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(errno);
    return std::string(resolved.get());
}

}  // namespace

Result<Operator> open_fs(const FsConfig& config) {
    if (!config.root || config.root->empty()) {
        return std::unexpected(StorageError(ErrorKind::ConfigInvalid, "root is not specified"));
    }
    // The system reads a path only up to a NUL byte, so such a path would name another directory.
    for (const auto& [name, path] :
         {std::pair{"root", &config.root}, {"atomic_write_dir", &config.atomic_write_dir}}) {
        if (*path && (*path)->find('\0') != std::string::npos) {
            return std::unexpected(
                StorageError(ErrorKind::ConfigInvalid, std::string(name) + " path contains a NUL byte"));
        }
    }
    const std::string& root = *config.root;
    if (std::expected<void, int> made = create_if_missing(root); !made) {
        return std::unexpected(build_failure("create root dir failed", made.error())
                                   .with_operation("Builder::build")
                                   .with_context("root", root));
    }
    if (config.atomic_write_dir) {
        if (std::expected<void, int> made = create_if_missing(*config.atomic_write_dir); !made) {
            return std::unexpected(build_failure("create atomic write dir failed", made.error())
                                       .with_operation("Builder::build")
                                       .with_context("atomic_write_dir", *config.atomic_write_dir));
        }
    }
    SysResult<std::string> canonical_root = canonical(root);
    if (!canonical_root) {
        return std::unexpected(
            build_failure("canonicalize of root directory failed", canonical_root.error()));
    }
    std::optional<std::string> staging;
    if (config.atomic_write_dir) {
        SysResult<std::string> canonical_staging = canonical(*config.atomic_write_dir);
        if (!canonical_staging) {
            return std::unexpected(
                build_failure("canonicalize of atomic_write_dir directory failed", canonical_staging.error())
                    .with_operation("Builder::build")
                    .with_context("root", *canonical_root));
        }
        staging = std::move(*canonical_staging);
    }
    return Operator(std::make_shared<FsService>(std::move(*canonical_root), std::move(staging)));
}

}  // namespace mirelo::storage
