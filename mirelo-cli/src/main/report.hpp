// The error report: how an error returned by the main task reaches standard error.
#pragma once

#include <optional>
#include <string>

#include <mirelo/error.hpp>

#include "generic_error.hpp"

namespace mirelo::cli {

// "Error: {text}", then "Caused by:" with each cause of the chain (numbered when there are two
// or more, continuation lines indented), then "Stack backtrace:" when a trace is given, and
// one closing line break. Each text is shown in display form (mirelo/display_text.hpp) with
// its line feeds kept.
std::string report_text(const ChainedError& error, const std::optional<std::string>& backtrace);

// Writes the report of `error` to standard error; a failed write is ignored.
void write_report(const GenericError& error);

}  // namespace mirelo::cli
