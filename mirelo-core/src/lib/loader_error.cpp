#include "loader_error.hpp"

#include <dlfcn.h>

#include <mirelo/display_text.hpp>

namespace mirelo {

std::shared_ptr<const ModuleError> last_loader_error() {
    const char* text = dlerror();
    // The loader names the file it refused, whose path is wherever the program was put.
    return std::make_shared<ModuleError>(text != nullptr ? display_text(text)
                                                         : "unknown dynamic loader error");
}

}  // namespace mirelo
