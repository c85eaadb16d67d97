// Errors of input and output: an operating-system error number, or one of the few fixed
// failures of reading text and of background jobs. Shown as the system's text.
#pragma once

#include <string>
#include <string_view>

#include <mirelo/error.hpp>

namespace mirelo {

class IoError final : public ChainedError {
public:
    enum class Kind { Os, InvalidUtf8, BackgroundTaskFailed, TaskCancelled, TaskPanicked, BodyTooLarge };

    // An operating-system error number (errno). Text: "{system message} (os error {n})".
    static IoError from_errno(int code) { return IoError(Kind::Os, code); }
    // "stream did not contain valid UTF-8"
    static IoError invalid_utf8() { return IoError(Kind::InvalidUtf8, 0); }
    // "background task failed": a whole-file job that ended without a result.
    static IoError background_task_failed() { return IoError(Kind::BackgroundTaskFailed, 0); }
    // "task was cancelled" / an internal failure, for stream jobs that ended without a result.
    static IoError task_cancelled() { return IoError(Kind::TaskCancelled, 0); }
    static IoError task_panicked() { return IoError(Kind::TaskPanicked, 0); }
    // "body is larger than the limit of 64 MiB": the body sources hold more than any record can.
    static IoError body_too_large() { return IoError(Kind::BodyTooLarge, 0); }

    Kind kind() const { return m_kind; }
    // The errno for Kind::Os, 0 otherwise.
    int code() const { return m_code; }

    std::string text() const override;
    std::string debug() const override;

private:
    IoError(Kind kind, int code) : m_kind(kind), m_code(code) {}
    Kind m_kind;
    int m_code;
};

// The system's own message for an errno, as strerror gives it.
std::string system_message(int code);

// What an errno stands for: the name of its kind, as the developer form shows it
// ("NotFound", "Uncategorized"), and the short lower-case description of its category, as the
// storage layer's message ("entity not found", "uncategorized error").
struct OsErrorCategory {
    std::string_view kind;
    std::string_view description;
};
OsErrorCategory os_error_category(int code);

// The developer form of an errno: "Os { code: 24, kind: Uncategorized, message: \"Too many open files\" }".
std::string os_error_debug(int code);

}  // namespace mirelo
