#include <mirelo/storage/operator.hpp>

namespace mirelo::storage {

namespace {

// Names the failing operation and puts the place first, before what the service added.
StorageError at(StorageError error, std::string operation, StorageError::Context place) {
    error.set_operation(std::move(operation));
    error.prepend_context(std::move(place));
    return error;
}

StorageError::Context place(std::string_view service, const std::string& path) {
    return {{"service", std::string(service)}, {"path", path}};
}

// The inclusive byte range of a whole object; an empty object asks for nothing past 0.
std::string whole_range(std::uint64_t size) {
    if (size == 0) return "0-";
    return "0-" + std::to_string(size - 1);
}

}  // namespace

asio::awaitable<Result<void>> Operator::write_if_absent(std::string_view path, std::string bytes) const {
    const std::string normalized = normalize_path(path);
    if (normalized.ends_with('/')) {
        co_return std::unexpected(at(StorageError(ErrorKind::IsADirectory, "write path is a directory"),
                                     "Operator::write", place(service_name(), normalized)));
    }
    Result<void> written = co_await m_service->write_if_absent(normalized, std::move(bytes));
    if (!written)
        co_return std::unexpected(at(std::move(written.error()), "write", place(service_name(), normalized)));
    co_return Result<void>{};
}

asio::awaitable<Result<std::vector<Entry>>> Operator::list(std::string_view path) const {
    const std::string normalized = normalize_path(path);
    Result<std::vector<Entry>> entries = co_await m_service->list(normalized);
    if (!entries)
        co_return std::unexpected(at(std::move(entries.error()), "list", place(service_name(), normalized)));
    co_return entries;
}

asio::awaitable<Result<std::string>> Operator::read(std::string_view path) const {
    const std::string normalized = normalize_path(path);
    if (normalized.ends_with('/')) {
        co_return std::unexpected(at(StorageError(ErrorKind::IsADirectory, "read path is a directory"),
                                     "read", place(service_name(), normalized)));
    }
    Result<std::uint64_t> size = co_await m_service->stat(normalized);
    if (!size)
        co_return std::unexpected(at(std::move(size.error()), "stat", place(service_name(), normalized)));

    StorageError::Context read_place = place(service_name(), normalized);
    read_place.emplace_back("range", whole_range(*size));
    Result<std::string> bytes = co_await m_service->read(normalized, *size);
    if (!bytes) co_return std::unexpected(at(std::move(bytes.error()), "read", std::move(read_place)));
    if (bytes->size() != *size) {
        const char* message =
            bytes->size() < *size ? "reader got too little data" : "reader got too much data";
        co_return std::unexpected(at(StorageError(ErrorKind::Unexpected, message)
                                         .with_context("expect", std::to_string(*size))
                                         .with_context("actual", std::to_string(bytes->size())),
                                     "read", std::move(read_place)));
    }
    co_return bytes;
}

}  // namespace mirelo::storage
