// One handle type over interchangeable storage services. The handle normalises paths, refuses
// directory paths for reads and writes, and names the operation and place on every error;
// each service only does the work.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <mirelo/storage/error.hpp>
#include <mirelo/storage/listing.hpp>

namespace mirelo::storage {

template <class T>
using Result = std::expected<T, StorageError>;

// A whole object as a read brings it back: the size its metadata announced, and its bytes up to
// that size (fewer when it ended first); no bytes when that size is above the read's bound.
struct SizedBytes {
    std::uint64_t size;
    std::string bytes;
};

// Why a whole read failed: at the size query (no size), or reading that many bytes. A bare
// storage error counts as a failure of the size query.
struct WholeReadError {
    WholeReadError(StorageError failure, std::optional<std::uint64_t> read_size = std::nullopt)
        : error(std::move(failure)), size(read_size) {}

    StorageError error;
    std::optional<std::uint64_t> size;
};

// What the handle asks of a service. Paths reach a service already normalised. A service's
// errors carry kind, status, message, source and any context of its own (size, written,
// listed, range); the handle sets the operation and puts ("service", name), ("path", path) first.
class StorageService {
public:
    virtual ~StorageService() = default;
    virtual std::string_view name() const = 0;
    // Creates the object with exactly these bytes only if nothing exists under the path;
    // ConditionNotMatch when something does, leaving it untouched.
    virtual asio::awaitable<Result<void>> write_if_absent(const std::string& path, std::string bytes) = 0;
    // Entries one level under a directory path; a missing directory lists as empty or NotFound.
    virtual asio::awaitable<Result<Listing>> list(const std::string& path) = 0;
    // The object's size, then exactly that many bytes unless the size is above `max_size`: what
    // the handle's read asks for, as one piece of work where the service can. The handle checks
    // that no more and no fewer came back, and names a failure without a size "stat" and one
    // with a size "read". The bytes may take over `buffer`'s storage (its content is dropped);
    // the path and the buffer are borrowed until the read ends.
    virtual asio::awaitable<std::expected<SizedBytes, WholeReadError>> read_whole(std::string_view path,
                                                                                  std::uint64_t max_size,
                                                                                  std::string& buffer) = 0;

protected:
    StorageService() = default;
    StorageService(const StorageService&) = default;
    StorageService& operator=(const StorageService&) = default;
};

// A storage service that answers a whole read in two steps, a size query and then a read of
// that many bytes, as an object store's metadata and ranged requests do.
class TwoStepService : public StorageService {
public:
    // The object's size in bytes (errors under operation "stat").
    virtual asio::awaitable<Result<std::uint64_t>> stat(const std::string& path) = 0;
    // Exactly `size` bytes from the start (errors under operation "read").
    virtual asio::awaitable<Result<std::string>> read(const std::string& path, std::uint64_t size) = 0;
    // The two calls above in turn; the buffer is not used.
    asio::awaitable<std::expected<SizedBytes, WholeReadError>> read_whole(std::string_view path,
                                                                          std::uint64_t max_size,
                                                                          std::string& buffer) final;
};

class Operator {
public:
    explicit Operator(std::shared_ptr<StorageService> service) : m_service(std::move(service)) {}

    std::string_view service_name() const { return m_service->name(); }

    // Success: the object now holds exactly `bytes`. Failure: IsADirectory at "Operator::write"
    // for a path ending in '/', ConditionNotMatch when the name is taken, else the service's error.
    asio::awaitable<Result<void>> write_if_absent(std::string_view path, std::string bytes) const;
    // A write that is refused before the service is asked, as the handle refuses one itself:
    // `error` at "Operator::write", with the service and the normalised path as its context.
    StorageError refuse_write(std::string_view path, StorageError error) const;
    // Success: every entry one level under the path. Failure: the service's error at "list".
    asio::awaitable<Result<Listing>> list(std::string_view path) const;
    // Success: all of the object's bytes. Failure: IsADirectory at "read" for a path ending in
    // '/' (the service is not asked); NotFound at "stat" for a missing object; Unexpected at
    // "read" with "reader got too little data"/"reader got too much data".
    // The bytes may take over `buffer`'s storage (its content is dropped): a caller that reads
    // object after object can hand each result back for the next read.
    asio::awaitable<Result<std::string>> read(std::string_view path,
                                              std::string buffer = std::string()) const;
    // The same, except that an object whose size is above `max_size` gives nothing: its content
    // is never read, so what a read holds does not depend on what the room holds.
    asio::awaitable<Result<std::optional<std::string>>> read_within(std::string_view path,
                                                                    std::uint64_t max_size,
                                                                    std::string buffer = std::string()) const;

private:
    std::shared_ptr<StorageService> m_service;
};

// Trims surrounding white space, drops leading '/' and empty segments, keeps one trailing '/'
// when the text ended in '/', and turns an empty result into "/".
std::string normalize_path(std::string_view path);

}  // namespace mirelo::storage
