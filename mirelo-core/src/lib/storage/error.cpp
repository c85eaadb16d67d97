/*
 * Builds and renders storage errors made of a kind, a status, an operation, ordered key-value
 * context, a message and an optional chained source. The with_ methods take an rvalue error and
 * return it, so calls chain as in background_task_failed. text gives a one-line report and debug a
 * field-by-field dump. from_os_error maps an errno to a kind through the system's error category
 * and keeps the errno as the source.
 */
#include <mirelo/storage/error.hpp>

#include <mirelo/display_text.hpp>
#include <mirelo/io_error.hpp>

namespace mirelo::storage {

std::string_view to_string(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Unexpected: return "Unexpected";
        case ErrorKind::Unsupported: return "Unsupported";
        case ErrorKind::ConfigInvalid: return "ConfigInvalid";
        case ErrorKind::NotFound: return "NotFound";
        case ErrorKind::PermissionDenied: return "PermissionDenied";
        case ErrorKind::IsADirectory: return "IsADirectory";
        case ErrorKind::NotADirectory: return "NotADirectory";
        case ErrorKind::AlreadyExists: return "AlreadyExists";
        case ErrorKind::RateLimited: return "RateLimited";
        case ErrorKind::IsSameFile: return "IsSameFile";
        case ErrorKind::ConditionNotMatch: return "ConditionNotMatch";
        case ErrorKind::RangeNotSatisfied: return "RangeNotSatisfied";
    }
    // Reached only for a value outside the enumerators, which then reads as Unexpected rather than
    // as an empty name.
    return "Unexpected";
}

std::string_view to_string(ErrorStatus status) {
    switch (status) {
        case ErrorStatus::Permanent: return "permanent";
        case ErrorStatus::Temporary: return "temporary";
        case ErrorStatus::Persistent: return "persistent";
    }
    return "permanent";
}

StorageError::StorageError(ErrorKind kind, std::string message)
    : m_kind(kind), m_message(std::move(message)) {}

// A second operation does not erase the first: after set_operation("read") then
// set_operation("stat"), the operation is stat and the context ends with (called, read).
void StorageError::set_operation(std::string operation) {
    if (!m_operation.empty()) m_context.emplace_back("called", std::move(m_operation));
    m_operation = std::move(operation);
}

void StorageError::add_context(std::string key, std::string value) {
    m_context.emplace_back(std::move(key), std::move(value));
}

// The given pairs end up before the ones already held, so context [(b, 2)] prepended with [(a, 1)]
// becomes [(a, 1), (b, 2)].
void StorageError::prepend_context(Context pairs) {
    pairs.insert(pairs.end(), std::make_move_iterator(m_context.begin()),
                 std::make_move_iterator(m_context.end()));
    m_context = std::move(pairs);
}

StorageError StorageError::with_operation(std::string operation) && {
    set_operation(std::move(operation));
    return std::move(*this);
}

StorageError StorageError::with_context(std::string key, std::string value) && {
    add_context(std::move(key), std::move(value));
    return std::move(*this);
}

StorageError StorageError::with_source(std::shared_ptr<const ChainedError> source) && {
    m_source = std::move(source);
    return std::move(*this);
}

StorageError StorageError::temporary() && {
    m_status = ErrorStatus::Temporary;
    return std::move(*this);
}

// The shape is kind (status) at operation, context: { k: v, ... } => message, source: source text.
// The context, message and source parts appear only when present, so a bare error reads like
// "NotFound (temporary) at stat".
std::string StorageError::text() const {
    std::string out;
    out += to_string(m_kind);
    out += " (";
    out += to_string(m_status);
    out += ") at ";
    out += m_operation;
    if (!m_context.empty()) {
        out += ", context: { ";
        for (std::size_t i = 0; i < m_context.size(); ++i) {
            if (i != 0) out += ", ";
            out += m_context[i].first;
            out += ": ";
            // Values are paths, roots and names as given or listed: the caller's and the
            // store's bytes, kept as they are for callers that read the context.
            out += display_text(m_context[i].second);
        }
        out += " }";
    }
    if (!m_message.empty()) {
        out += " => ";
        out += m_message;
    }
    if (m_source) {
        out += ", source: ";
        out += m_source->text();
    }
    return out;
}

std::string StorageError::debug() const {
    std::string out = "StorageError { kind: ";
    out += to_string(m_kind);
    out += ", status: ";
    out += to_string(m_status);
    out += ", operation: \"" + m_operation + "\", context: [";
    for (std::size_t i = 0; i < m_context.size(); ++i) {
        if (i != 0) out += ", ";
        // Unlike text, the values go in raw between quotes, without display_text.
        out += "(\"" + m_context[i].first + "\", \"" + m_context[i].second + "\")";
    }
    out += "], message: \"" + m_message + "\"";
    if (m_source) out += ", source: " + m_source->debug();
    out += " }";
    return out;
}

namespace {

// The four categories that storage callers tell apart; their kinds bear the same names. Every
// other code is Unexpected, even where a storage kind of that name exists (IsADirectory).
ErrorKind kind_of_category(std::string_view category) {
    // Matches by name, so a category's text must equal a kind's to_string exactly, as "NotFound"
    // does.
    for (const ErrorKind kind : {ErrorKind::NotFound, ErrorKind::PermissionDenied, ErrorKind::AlreadyExists,
                                 ErrorKind::Unsupported}) {
        if (to_string(kind) == category) return kind;
    }
    return ErrorKind::Unexpected;
}

}  // namespace

StorageError from_os_error(int code) {
    const OsErrorCategory category = os_error_category(code);
    const ErrorKind kind = kind_of_category(category.kind);
    StorageError error(kind, std::string(category.description));
    // Only errors with no recognised category are marked temporary; the four named kinds keep the
    // status they were built with.
    if (kind == ErrorKind::Unexpected) error = std::move(error).temporary();
    return std::move(error).with_source(std::make_shared<const IoError>(IoError::from_errno(code)));
}

}  // namespace mirelo::storage
