#include "runtime/settings.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include <mirelo/display_text.hpp>
#include <mirelo/panic.hpp>
#include <mirelo/utf8.hpp>

namespace mirelo::cli {

namespace {

std::size_t processors_online() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<std::size_t>(count) : 1;
}

std::optional<std::uint64_t> parse_positive(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (k_max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return value;
}

// A setting's value as text, or nullptr when it is unset or not valid UTF-8.
const char* text_value(const char* value) {
    return value != nullptr && is_valid_utf8(value) ? value : nullptr;
}

bool turns_on(const char* value) { return std::string_view(value) != "0"; }

// The value between double quotes on one line: quotes and backslashes escaped with a
// backslash, then in display form. The added backslashes stand before ASCII bytes only, so
// they split no character and the display form sees the same characters.
std::string hex_escaped_quoted(std::string_view bytes) {
    std::string quoted;
    for (const char c : bytes) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return '"' + display_text(quoted) + '"';
}

}  // namespace

std::expected<std::size_t, std::string> parse_worker_count(const char* value) {
    if (value == nullptr) return processors_online();
    const auto number = is_valid_utf8(value) ? parse_positive(value) : std::nullopt;
    if (!number || *number > std::numeric_limits<std::size_t>::max()) {
        return std::unexpected(std::string(k_worker_threads_setting) +
                               " must be a whole number greater than 0 (an optional '+' and digits), got " +
                               hex_escaped_quoted(value));
    }
    return static_cast<std::size_t>(*number);
}

bool error_backtrace_from(const char* library, const char* general) {
    if (const char* lib = text_value(library)) return turns_on(lib);
    if (const char* gen = text_value(general)) return turns_on(gen);
    return false;
}

FailureBacktrace failure_backtrace_from(const char* general) {
    if (general == nullptr || !turns_on(general)) return FailureBacktrace::Off;
    return std::string_view(general) == "full" ? FailureBacktrace::Full : FailureBacktrace::Short;
}

// Function-local statics: initialised once, thread-safe, so racing threads get one answer.
std::size_t worker_count_setting() {
    static const std::size_t count = [] {
        auto parsed = parse_worker_count(std::getenv(k_worker_threads_setting));
        if (!parsed) panic(parsed.error());
        return *parsed;
    }();
    return count;
}

bool error_backtrace_setting() {
    static const bool on =
        error_backtrace_from(std::getenv(k_lib_backtrace_setting), std::getenv(k_backtrace_setting));
    return on;
}

FailureBacktrace failure_backtrace_setting() {
    static const FailureBacktrace mode = failure_backtrace_from(std::getenv(k_backtrace_setting));
    return mode;
}

}  // namespace mirelo::cli
