#include "storage/blocking.hpp"

#include <memory>

#include <mirelo/io_error.hpp>

namespace mirelo::storage {

StorageError background_task_failed() {
    // Such a failure falls in no category of the system's errors, hence "other error".
    return StorageError(ErrorKind::Unexpected, "other error")
        .temporary()
        .with_source(std::make_shared<const IoError>(IoError::background_task_failed()));
}

}  // namespace mirelo::storage
