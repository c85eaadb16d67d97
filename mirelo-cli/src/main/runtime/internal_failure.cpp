/*
 * Builds the internal-failure report as one string and writes it to standard error with one
 * write_fully call, under a process-wide lock so that reports of threads failing at once never
 * mix. install_internal_failure_report routes panic() here. report_escaped_exception sends any
 * other escaped exception through panic(), so the installed hook reports it, and then absorbs the
 * Panic that comes back.
 */
#include "runtime/internal_failure.hpp"

#include <unistd.h>

#include <mutex>

#include <mirelo/panic.hpp>

#include "io/write_fully.hpp"
#include "runtime/backtrace.hpp"
#include "runtime/settings.hpp"
#include "runtime/thread_identity.hpp"

namespace mirelo::cli {

namespace {

std::mutex g_report_lock;
// Set after every report, so the Off case adds its hint to the first report of the process only.
bool g_hint_given = false;  // guarded by g_report_lock

// Frames of report_internal_failure and mirelo::panic above the failing code.
constexpr int k_report_frames = 2;

}  // namespace

void install_internal_failure_report() { set_panic_hook(&report_internal_failure); }

void report_internal_failure(const std::string& text, const std::source_location& where) {
    const char* name = current_thread_name();
    std::string out = "\nthread '";
    out += name != nullptr ? name : "<unnamed>";
    out += "' (" + std::to_string(current_thread_id()) + ") failed at ";
    out += where.file_name();
    out += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ":\n";
    out += text;
    out += '\n';

    const std::string setting = k_backtrace_setting;
    std::lock_guard lock(g_report_lock);
    switch (failure_backtrace_setting()) {
        case FailureBacktrace::Off:
            if (!g_hint_given)
                out += "note: run with `" + setting + "=1` environment variable to display a backtrace\n";
            break;
        case FailureBacktrace::Full:
            out += "stack backtrace:\n" + capture_backtrace(TraceDetail::Full) + '\n';
            break;
        case FailureBacktrace::Short:
            // Skips the frames of this function and panic(), so the short trace starts at the
            // failing code.
            out += "stack backtrace:\n" + capture_backtrace(TraceDetail::Short, k_report_frames) + '\n';
            out +=
                "note: Some details are omitted, run with `" + setting + "=full` for a verbose backtrace.\n";
            break;
    }
    g_hint_given = true;
    write_fully(STDERR_FILENO, out);
}

void report_escaped_exception(std::exception_ptr error) {
    // Through panic(), so that whichever hook is installed tells it.
    try {
        // A Panic was reported when it was raised, so it is dropped here; anything else goes
        // through panic(), and the outer handler catches the Panic that comes back, so nothing
        // leaves this function.
        try {
            std::rethrow_exception(std::move(error));
        } catch (const Panic&) {
            return;
        } catch (const std::exception& e) {
            panic(e.what());
        } catch (...) {
            panic("unknown exception");
        }
    } catch (const Panic&) {
    }
}

}  // namespace mirelo::cli
