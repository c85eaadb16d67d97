/*
 * Turns OS error numbers and the program's own I/O failure kinds into two kinds of text, a display
 * message and a debug form. system_message gets the platform's wording for an errno value,
 * os_error_category maps the value to a kind name and a short description, and os_error_debug
 * joins code, kind and message. IoError::text and IoError::debug take the OS path for Kind::Os and
 * fixed messages for every other kind.
 */
#include <mirelo/io_error.hpp>

#include <cerrno>
#include <cstring>

#include <mirelo/message.hpp>

namespace mirelo {

std::string system_message(int code) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    // The conversion to std::string copies the text here, before the local buffer goes out of
    // scope, wherever the returned pointer points.
    return message;
}

OsErrorCategory os_error_category(int code) {
    // The developer form has only ever named the kinds of the first rows; the codes after them
    // are described in storage errors but stay Uncategorized there, as reports have shown them.
    constexpr std::string_view k_uncategorized = "Uncategorized";
    // Codes with two labels share one entry, and any code not listed, negative or unknown
    // included, falls to the default.
    switch (code) {
        case ENOENT: return {"NotFound", "entity not found"};
        case EACCES:
        case EPERM: return {"PermissionDenied", "permission denied"};
        case EEXIST: return {"AlreadyExists", "entity already exists"};
        case ENOSYS:
        case EOPNOTSUPP: return {"Unsupported", "unsupported"};
        case EPIPE: return {"BrokenPipe", "broken pipe"};
        case EAGAIN: return {"WouldBlock", "operation would block"};
        case ENOTDIR: return {"NotADirectory", "not a directory"};
        case EISDIR: return {"IsADirectory", "is a directory"};
        case EINVAL: return {"InvalidInput", "invalid input parameter"};
        case ETIMEDOUT: return {"TimedOut", "timed out"};
        case ENOSPC: return {"StorageFull", "no storage space"};
        case EINTR: return {"Interrupted", "operation interrupted"};
        case ENOMEM: return {"OutOfMemory", "out of memory"};
        case ECONNREFUSED: return {k_uncategorized, "connection refused"};
        case ECONNRESET: return {k_uncategorized, "connection reset"};
        case EHOSTUNREACH: return {k_uncategorized, "host unreachable"};
        case ENETUNREACH: return {k_uncategorized, "network unreachable"};
        case ECONNABORTED: return {k_uncategorized, "connection aborted"};
        case ENOTCONN: return {k_uncategorized, "not connected"};
        case EADDRINUSE: return {k_uncategorized, "address in use"};
        case EADDRNOTAVAIL: return {k_uncategorized, "address not available"};
        case ENETDOWN: return {k_uncategorized, "network down"};
        case ENOTEMPTY: return {k_uncategorized, "directory not empty"};
        case EROFS: return {k_uncategorized, "read-only filesystem or storage medium"};
        case ELOOP: return {k_uncategorized, "filesystem loop or indirection limit (e.g. symlink loop)"};
        case ESTALE: return {k_uncategorized, "stale network file handle"};
        case ESPIPE: return {k_uncategorized, "seek on unseekable file"};
        case EDQUOT: return {k_uncategorized, "filesystem quota exceeded"};
        case EFBIG: return {k_uncategorized, "file too large"};
        case EBUSY: return {k_uncategorized, "resource busy"};
        case ETXTBSY: return {k_uncategorized, "executable file busy"};
        case EDEADLK: return {k_uncategorized, "deadlock"};
        case EXDEV: return {k_uncategorized, "cross-device link or rename"};
        case EMLINK: return {k_uncategorized, "too many links"};
        case ENAMETOOLONG: return {k_uncategorized, "invalid filename"};
        case E2BIG: return {k_uncategorized, "argument list too long"};
        default: return {k_uncategorized, "uncategorized error"};
    }
}

// For code 2 this gives Os { code: 2, kind: NotFound, message: "<system text>" }; the description
// from the category is not part of it.
std::string os_error_debug(int code) {
    std::string out = "Os { code: " + std::to_string(code) + ", kind: ";
    out += os_error_category(code).kind;
    out += ", message: \"" + system_message(code) + "\" }";
    return out;
}

std::string IoError::text() const {
    switch (m_kind) {
        case Kind::Os: return system_message(m_code) + " (os error " + std::to_string(m_code) + ")";
        case Kind::InvalidUtf8: return "stream did not contain valid UTF-8";
        case Kind::BackgroundTaskFailed: return "background task failed";
        case Kind::TaskCancelled: return "task was cancelled";
        case Kind::TaskPanicked: return "task ended in an internal failure";
        case Kind::BodyTooLarge:
            // Shifting the byte limit right by 20 gives whole MiB, rounded down: a limit of 1 <<
            // 24 bytes reads as 16.
            return "body is larger than the limit of " + std::to_string(k_max_record_size >> 20) + " MiB";
    }
    // Reached only when m_kind holds a value outside the listed kinds, and then the text is empty.
    return {};
}

std::string IoError::debug() const {
    if (m_kind == Kind::Os) return os_error_debug(m_code);
    // Every kind but Os is shown as its display text quoted inside a Custom form.
    return "Custom { error: \"" + text() + "\" }";
}

}  // namespace mirelo
