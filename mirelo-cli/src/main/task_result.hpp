// What a run's main task gives back: nothing on success, the generic error on failure. The
// drivers produce it, `main` returns it and the entry turns it into the report and the status.
#pragma once

#include <expected>

#include "generic_error.hpp"

namespace mirelo::cli {

using TaskResult = std::expected<void, GenericError>;

}  // namespace mirelo::cli
