#include "loader_error.hpp"

#include <dlfcn.h>

namespace mirelo {

std::shared_ptr<const ModuleError> last_loader_error() {
    const char* text = dlerror();
    return std::make_shared<ModuleError>(text != nullptr ? text : "unknown dynamic loader error");
}

}  // namespace mirelo
