#include <mirelo/io_error.hpp>

#include <cstring>

namespace mirelo {

std::string system_message(int code) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return message;
}

std::string IoError::text() const {
    switch (m_kind) {
        case Kind::Os: return system_message(m_code) + " (os error " + std::to_string(m_code) + ")";
        case Kind::InvalidUtf8: return "stream did not contain valid UTF-8";
        case Kind::BackgroundTaskFailed: return "background task failed";
        case Kind::TaskCancelled: return "task was cancelled";
        case Kind::TaskPanicked: return "task ended in an internal failure";
    }
    return {};
}

std::string IoError::debug() const {
    if (m_kind == Kind::Os) {
        return "Os { code: " + std::to_string(m_code) + ", message: \"" + system_message(m_code) + "\" }";
    }
    return "Custom { error: \"" + text() + "\" }";
}

}  // namespace mirelo
