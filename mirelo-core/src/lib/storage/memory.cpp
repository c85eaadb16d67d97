/*
 * Keeps a room's objects in process, in one sorted map guarded by a mutex that each operation
 * holds for its whole body. Writes refuse a path already present, listings walk the keys that
 * share a prefix, and stat and read report an object's size and bytes.
 */
#include <mirelo/storage/memory.hpp>

#include <map>
#include <mutex>

namespace mirelo::storage {

namespace {

StorageError not_found() { return StorageError(ErrorKind::NotFound, "object not found"); }

// Objects keyed by their normalised path; directories exist only as prefixes of keys.
class MemoryService final : public TwoStepService {
public:
    std::string_view name() const override { return "memory"; }

    asio::awaitable<Result<void>> write_if_absent(const std::string& path, std::string bytes) override {
        std::lock_guard lock(m_mutex);
        // try_emplace leaves the map and the stored bytes untouched when the key exists, so the
        // first writer's object stays.
        if (!m_objects.try_emplace(path, std::move(bytes)).second) {
            co_return std::unexpected(StorageError(ErrorKind::ConditionNotMatch, "object already exists"));
        }
        co_return Result<void>{};
    }

    asio::awaitable<Result<Listing>> list(const std::string& path) override {
        // The root lists every key, and "a" and "a/" both become the prefix "a/".
        const std::string prefix = path == "/" ? "" : path.ends_with('/') ? path : path + '/';
        Listing entries;
        std::lock_guard lock(m_mutex);
        // Keys are sorted, so every key with this prefix lies in one run starting at the first key
        // not less than it.
        auto it = m_objects.lower_bound(prefix);
        const auto under_prefix = [&] { return it != m_objects.end() && it->first.starts_with(prefix); };
        // Like a directory on disk: the listed path itself comes first, when it holds anything.
        if (path == "/" || under_prefix()) entries.add(path, EntryMode::Dir);
        for (; under_prefix(); ++it) {
            const std::string_view rest = std::string_view(it->first).substr(prefix.size());
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) {
                entries.add(it->first, EntryMode::File);
                continue;
            }
            // A deeper key names a subdirectory: prefix "a/" and key "a/b/c" give "a/b/". All keys
            // under "a/b/" are adjacent, so comparing with the last entry adds the directory once.
            // The listed path added first keeps back() valid.
            const std::string dir = prefix + std::string(rest.substr(0, slash + 1));
            if (entries.back().path != dir) entries.add(dir, EntryMode::Dir);
        }
        co_return entries;
    }

    asio::awaitable<Result<std::uint64_t>> stat(const std::string& path) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_objects.find(path);
        if (it == m_objects.end()) co_return std::unexpected(not_found());
        co_return it->second.size();
    }

    asio::awaitable<Result<std::string>> read(const std::string& path, std::uint64_t size) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_objects.find(path);
        if (it == m_objects.end()) co_return std::unexpected(not_found());
        // A size past the object's length yields the whole object.
        co_return it->second.substr(0, static_cast<std::size_t>(size));
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_objects;
};

}  // namespace

Operator open_memory(std::optional<std::string> root) {
    // The root only prefixes every key of a store nobody else sees, so it changes nothing.
    static_cast<void>(root);
    return Operator(std::make_shared<MemoryService>());
}

}  // namespace mirelo::storage
