// The process-wide service registry: scheme name to opening function, filled on the first
// room given as a URI, and the road from a room URI to an opened handle.
#include <mirelo/storage/fs.hpp>
#include <mirelo/storage/memory.hpp>
#include <mirelo/storage/s3.hpp>
#include <mirelo/storage/uri.hpp>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace mirelo::storage {

namespace {

using Opener = Result<Operator> (*)(const RoomUri&);

std::optional<std::string> option(const RoomUri& uri, const std::string& key) {
    const auto found = uri.options.find(key);
    if (found == uri.options.end()) return std::nullopt;
    return found->second;
}

// The host is ignored, so "fs://a/b" and "fs:///b" both open "/b"; an explicit root option
// is taken as written and may be relative.
Result<Operator> open_fs_from_uri(const RoomUri& uri) {
    FsConfig config;
    config.root = option(uri, "root");
    if (!config.root && uri.root) config.root = "/" + *uri.root;
    config.atomic_write_dir = option(uri, "atomic_write_dir");
    return open_fs(config);
}

Result<Operator> open_memory_from_uri(const RoomUri& uri) {
    auto root = option(uri, "root");
    return open_memory(root ? std::move(root) : uri.root);
}

class Registry {
public:
    void add(std::string scheme, Opener opener) {
        const std::lock_guard lock(m_mutex);
        m_openers.emplace_back(std::move(scheme), opener);
    }

    std::optional<Opener> find(std::string_view scheme) const {
        const std::lock_guard lock(m_mutex);
        for (const auto& [name, opener] : m_openers) {
            if (name == scheme) return opener;
        }
        return std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Opener>> m_openers;
};

// Created empty on first use and filled exactly once, whichever thread gets there first.
const Registry& registry() {
    static Registry instance;
    static std::once_flag filled;
    std::call_once(filled, [] {
        instance.add("memory", open_memory_from_uri);
        instance.add("fs", open_fs_from_uri);
        instance.add("file", open_fs_from_uri);
        instance.add("s3", open_s3);
    });
    return instance;
}

}  // namespace

Result<Operator> open_uri(std::string_view text) {
    const auto& table = registry();
    auto uri = parse_room_uri(text);
    if (!uri) return std::unexpected(std::move(uri.error()));
    const auto opener = table.find(uri->scheme);
    if (!opener) {
        return std::unexpected(StorageError(ErrorKind::Unsupported, "scheme is not registered")
                                   .with_context("scheme", uri->scheme));
    }
    return (*opener)(*uri);
}

}  // namespace mirelo::storage
