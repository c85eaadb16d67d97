// The internal-failure report: what a thread writes to standard error when it cannot go on.
#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace mirelo::cli {

// Installs report_internal_failure as the process's panic hook.
void install_internal_failure_report();

// Names the failing thread, its id, the source location and the text, then a stack trace or
// a hint as the general stack-trace setting says. Reports of several threads never mix.
void report_internal_failure(const std::string& text, const std::source_location& where);

// For an exception that ended a thread's work: a mirelo::Panic was reported when it was
// raised; anything else is reported here as an internal failure of the calling thread.
void report_escaped_exception(std::exception_ptr error);

}  // namespace mirelo::cli
