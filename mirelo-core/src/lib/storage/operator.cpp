/*
 * Operator wraps a storage service so that each call first normalizes its path, refuses a path
 * ending in '/' for reads and writes, and on failure labels the service's error with an operation
 * name and a service and path context placed ahead of the service's own entries. read and
 * read_within both go through the service's read_whole, which is given a size limit; an object
 * over the limit yields nothing rather than an error, and a byte count that differs from the
 * reported size becomes an error. TwoStepService supplies read_whole from two calls: stat for the
 * size, then a read of exactly that many bytes.
 */
#include <mirelo/storage/operator.hpp>

#include "storage/path.hpp"

namespace mirelo::storage {

namespace {

// Names the failing operation and puts the place first, before what the service added.
StorageError at(StorageError error, std::string operation, StorageError::Context place) {
    error.set_operation(std::move(operation));
    error.prepend_context(std::move(place));
    return error;
}

// Two entries in a fixed order, service then path; read_within appends a third, the range, after
// them.
StorageError::Context place(std::string_view service, std::string_view path) {
    return {{"service", std::string(service)}, {"path", std::string(path)}};
}

// The inclusive byte range of a whole object; an empty object asks for nothing past 0.
std::string whole_range(std::uint64_t size) {
    // With size 0, size - 1 would wrap to UINT64_MAX, so the open range is returned instead; a
    // 10-byte object gives "0-9".
    if (size == 0) return "0-";
    return "0-" + std::to_string(size - 1);
}

}  // namespace

asio::awaitable<std::expected<SizedBytes, WholeReadError>> TwoStepService::read_whole(std::string_view view,
                                                                                      std::uint64_t max_size,
                                                                                      std::string&) {
    const std::string path(view);
    // The size comes first, so the limit can be checked before any bytes are fetched.
    Result<std::uint64_t> size = co_await stat(path);
    // A failed stat carries no size, and read_within reports that failure under the operation
    // "stat".
    if (!size) co_return std::unexpected(WholeReadError(std::move(size.error())));
    // An object over the limit comes back with its size and no bytes; read_within sees size >
    // max_size and answers nullopt, so no read is issued.
    if (*size > max_size) co_return SizedBytes{*size, {}};
    Result<std::string> bytes = co_await read(path, *size);
    // A failed read keeps the size it asked for, so the caller can name the byte range in the
    // error.
    if (!bytes) co_return std::unexpected(WholeReadError(std::move(bytes.error()), *size));
    co_return SizedBytes{*size, std::move(*bytes)};
}

// A refusal made here is labelled "Operator::write", while a failure reported by the service is
// labelled "write".
StorageError Operator::refuse_write(std::string_view path, StorageError error) const {
    return at(std::move(error), "Operator::write", place(service_name(), normalize_path(path)));
}

asio::awaitable<Result<void>> Operator::write_if_absent(std::string_view path, std::string bytes) const {
    const std::string normalized = normalize_path(path);
    // normalize_path returns "/" for an empty or blank path, and that also ends with '/', so
    // writing to the root is refused here as well.
    if (normalized.ends_with('/')) {
        co_return std::unexpected(
            refuse_write(normalized, StorageError(ErrorKind::IsADirectory, "write path is a directory")));
    }
    Result<void> written = co_await m_service->write_if_absent(normalized, std::move(bytes));
    if (!written)
        co_return std::unexpected(at(std::move(written.error()), "write", place(service_name(), normalized)));
    co_return Result<void>{};
}

asio::awaitable<Result<Listing>> Operator::list(std::string_view path) const {
    const std::string normalized = normalize_path(path);
    Result<Listing> entries = co_await m_service->list(normalized);
    if (!entries)
        co_return std::unexpected(at(std::move(entries.error()), "list", place(service_name(), normalized)));
    co_return std::move(entries);
}

asio::awaitable<Result<std::string>> Operator::read(std::string_view path, std::string buffer) const {
    // With UINT64_MAX as the limit, size > max_size can never hold, so a successful result always
    // holds a string and the double dereference below has a value.
    Result<std::optional<std::string>> bytes = co_await read_within(path, UINT64_MAX, std::move(buffer));
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    co_return std::move(**bytes);
}

asio::awaitable<Result<std::optional<std::string>>> Operator::read_within(std::string_view path,
                                                                          std::uint64_t max_size,
                                                                          std::string buffer) const {
    // Paths from a listing are normal already and are used as they are, without a copy.
    std::string normalized_copy;
    // normalize_path never returns an empty string (at least "/"), so an empty copy reliably means
    // the path was judged normal and the original view can be used.
    if (!is_normal_path(path)) normalized_copy = normalize_path(path);
    const std::string_view normalized = normalized_copy.empty() ? path : normalized_copy;
    if (normalized.ends_with('/')) {
        co_return std::unexpected(at(StorageError(ErrorKind::IsADirectory, "read path is a directory"),
                                     "read", place(service_name(), normalized)));
    }
    std::expected<SizedBytes, WholeReadError> whole =
        co_await m_service->read_whole(normalized, max_size, buffer);
    // Too large is not a failure: the caller gets an empty optional and decides what to do.
    if (whole && whole->size > max_size) co_return std::nullopt;
    // Success only when the bytes match the size reported alongside them.
    if (whole && whole->bytes.size() == whole->size) co_return std::move(whole->bytes);
    // An error with no size attached means the size lookup itself failed, so there is no range to
    // report.
    if (!whole && !whole.error().size) {
        co_return std::unexpected(
            at(std::move(whole.error().error), "stat", place(service_name(), normalized)));
    }
    // The place is spelled out only on failure: a room is read file after file.
    const std::uint64_t size = whole ? whole->size : *whole.error().size;
    StorageError::Context read_place = place(service_name(), normalized);
    read_place.emplace_back("range", whole_range(size));
    if (!whole) co_return std::unexpected(at(std::move(whole.error().error), "read", std::move(read_place)));
    const std::size_t got = whole->bytes.size();
    // For example, an expected size of 100 with 60 bytes read gives "too little", with expect=100,
    // actual=60 and range 0-99.
    const char* message = got < size ? "reader got too little data" : "reader got too much data";
    co_return std::unexpected(at(StorageError(ErrorKind::Unexpected, message)
                                     .with_context("expect", std::to_string(size))
                                     .with_context("actual", std::to_string(got)),
                                 "read", std::move(read_place)));
}

}  // namespace mirelo::storage
