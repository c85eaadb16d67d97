// The environment settings of the process entry: the run time's worker count and the two
// stack-trace settings. Each is read at most once per process; every thread sees one answer.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace mirelo::cli {

inline constexpr const char* k_worker_threads_setting = "MIRELO_WORKER_THREADS";
inline constexpr const char* k_backtrace_setting = "MIRELO_BACKTRACE";
inline constexpr const char* k_lib_backtrace_setting = "MIRELO_LIB_BACKTRACE";

enum class FailureBacktrace { Off, Short, Full };

// The worker count for a setting's value (nullptr when not set): an optional '+' and one or
// more decimal digits within 64 bits, not zero; unset gives the processors online. Anything
// else gives the failure text, which names the setting and shows the value.
std::expected<std::size_t, std::string> parse_worker_count(const char* value);

// Whether a generic error captures a stack trace, from the library and the general setting.
bool error_backtrace_from(const char* library, const char* general);
// What an internal-failure report shows, from the general setting.
FailureBacktrace failure_backtrace_from(const char* general);

// The answers for this process, read from the environment on first use. The worker count ends
// in an internal failure when the setting is not valid.
std::size_t worker_count_setting();
bool error_backtrace_setting();
FailureBacktrace failure_backtrace_setting();

}  // namespace mirelo::cli
