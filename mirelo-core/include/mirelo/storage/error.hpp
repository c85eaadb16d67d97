// The storage layer's one error value: a kind callers branch on, whether retrying could
// help, the failing operation, where it happened, what failed and the error behind it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <mirelo/error.hpp>

namespace mirelo::storage {

// Nothing in this program produces IsSameFile or NotADirectory; they stay because the error
// model names every kind, and a kind's name is what users read.
enum class ErrorKind {
    Unexpected,
    Unsupported,
    ConfigInvalid,
    NotFound,
    PermissionDenied,
    IsADirectory,
    NotADirectory,
    AlreadyExists,
    RateLimited,
    IsSameFile,
    ConditionNotMatch,
    RangeNotSatisfied,
};

enum class ErrorStatus { Permanent, Temporary, Persistent };

std::string_view to_string(ErrorKind kind);
std::string_view to_string(ErrorStatus status);

class StorageError final : public ChainedError {
public:
    using Context = std::vector<std::pair<std::string, std::string>>;

    // A new error is permanent, with no operation, context or source.
    StorageError(ErrorKind kind, std::string message);

    // Builders, for chaining on a fresh error: StorageError(...).with_operation("write")...
    // Setting an operation when one is set already first records ("called", previous) in the context.
    StorageError with_operation(std::string operation) &&;
    StorageError with_context(std::string key, std::string value) &&;
    StorageError with_source(std::shared_ptr<const ChainedError> source) &&;
    StorageError temporary() &&;

    // Same as with_operation, for an error held by reference.
    void set_operation(std::string operation);
    void add_context(std::string key, std::string value);
    // Puts the pairs before the context already present, keeping both orders.
    void prepend_context(Context pairs);

    ErrorKind kind() const { return m_kind; }
    ErrorStatus status() const { return m_status; }
    const std::string& operation() const { return m_operation; }
    const Context& context() const { return m_context; }
    const std::string& message() const { return m_message; }
    const ChainedError* source() const { return m_source.get(); }

    // "{kind} ({status}) at {operation}[, context: { k: v, ... }][ => message][, source: text]",
    // each context value in display form (mirelo/display_text.hpp).
    std::string text() const override;
    std::string debug() const override;
    // The source is the cause.
    const ChainedError* cause() const override { return m_source.get(); }

private:
    ErrorKind m_kind;
    ErrorStatus m_status = ErrorStatus::Permanent;
    std::string m_operation;
    Context m_context;
    std::string m_message;
    std::shared_ptr<const ChainedError> m_source;
};

// An operating-system error (errno) as a storage error: kind and status by category, the
// category's short description as the message, and the system error as the source.
StorageError from_os_error(int code);

}  // namespace mirelo::storage
