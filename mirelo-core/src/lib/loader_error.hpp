// What the dynamic loader said when it refused a library that the program loads on demand.
#pragma once

#include <memory>

#include "text_error.hpp"

namespace mirelo {

using ModuleError = TextError<"ModuleError">;

// The dynamic loader's text for its last failure on this thread (dlerror).
std::shared_ptr<const ModuleError> last_loader_error();

}  // namespace mirelo
