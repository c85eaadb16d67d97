// A storage service whose listing and objects a test sets up exactly, including failures that
// real services give only by accident (a file vanishing, every name taken), and which records
// what was asked of it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <mirelo/storage/operator.hpp>

namespace mirelo::testing {

class ScriptedService final : public storage::TwoStepService {
public:
    // The whole listing, or the failure the listing ends with.
    storage::Result<storage::Listing> listing = storage::Listing{};
    // Content, or the failure a read of the path gives. Paths not here read as NotFound.
    std::map<std::string, storage::Result<std::string>> objects;
    // Set: the listing is handed over rather than copied, and a later listing is empty; for
    // listings of millions of names.
    bool listing_once = false;
    // Every write reports the name as taken.
    bool every_name_taken = false;
    // Sizes the size query announces in place of the content's own.
    std::map<std::string, std::uint64_t> sizes;
    // The paths whose size was asked for, in order, and those whose bytes were asked for.
    std::vector<std::string> reads;
    std::vector<std::string> contents_read;
    std::vector<std::string> writes;

    std::string_view name() const override { return "scripted"; }

    asio::awaitable<storage::Result<void>> write_if_absent(const std::string& path,
                                                           std::string bytes) override {
        writes.push_back(path);
        if (every_name_taken || objects.contains(path)) {
            co_return std::unexpected(storage::StorageError(storage::ErrorKind::ConditionNotMatch,
                                                            "The file already exists in the filesystem"));
        }
        objects.emplace(path, std::move(bytes));
        co_return storage::Result<void>{};
    }

    asio::awaitable<storage::Result<storage::Listing>> list(const std::string&) override {
        if (listing_once) co_return std::exchange(listing, storage::Listing{});
        co_return listing;
    }

    asio::awaitable<storage::Result<std::uint64_t>> stat(const std::string& path) override {
        reads.push_back(path);
        const auto it = objects.find(path);
        if (it == objects.end()) co_return std::unexpected(not_found());
        if (!it->second) co_return std::unexpected(it->second.error());
        if (const auto size = sizes.find(path); size != sizes.end()) co_return size->second;
        co_return it->second->size();
    }

    asio::awaitable<storage::Result<std::string>> read(const std::string& path, std::uint64_t) override {
        contents_read.push_back(path);
        const auto it = objects.find(path);
        if (it == objects.end()) co_return std::unexpected(not_found());
        co_return it->second;
    }

    static storage::StorageError not_found() {
        return storage::StorageError(storage::ErrorKind::NotFound, "entity not found");
    }
};

}  // namespace mirelo::testing
