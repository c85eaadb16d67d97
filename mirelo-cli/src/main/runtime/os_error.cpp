/*
 * Renders an operating-system error number in developer form as Os { code, kind, message }, with
 * common errno values mapped to kind names.
 */
#include "runtime/os_error.hpp"

#include <cerrno>
#include <string_view>

#include <mirelo/io_error.hpp>

namespace mirelo::cli {

namespace {

// The kind of error the code stands for, by the names programmers know.
std::string_view kind_name(int code) {
    // EACCES and EPERM share a kind, as do ENOSYS and EOPNOTSUPP; any code not listed gives
    // Uncategorized.
    switch (code) {
        case ENOENT: return "NotFound";
        case EACCES:
        case EPERM: return "PermissionDenied";
        case EEXIST: return "AlreadyExists";
        case EAGAIN: return "WouldBlock";
        case EINTR: return "Interrupted";
        case EINVAL: return "InvalidInput";
        case ENOMEM: return "OutOfMemory";
        case ENOSYS:
        case EOPNOTSUPP: return "Unsupported";
        case EPIPE: return "BrokenPipe";
        case ENOSPC: return "StorageFull";
        case EISDIR: return "IsADirectory";
        case ENOTDIR: return "NotADirectory";
        case ETIMEDOUT: return "TimedOut";
        default: return "Uncategorized";
    }
}

}  // namespace

std::string os_error_debug(int code) {
    std::string out = "Os { code: " + std::to_string(code) + ", kind: ";
    out += kind_name(code);
    // The message stands between quotes exactly as system_message returns it, without escaping.
    out += ", message: \"" + system_message(code) + "\" }";
    return out;
}

}  // namespace mirelo::cli
