#include "loader_error.hpp"

#include <dlfcn.h>

namespace mirelo {

std::shared_ptr<const LoaderError> last_loader_error() {
    const char* text = dlerror();
    return std::make_shared<LoaderError>(text != nullptr ? text : "unknown dynamic loader error");
}

}  // namespace mirelo
