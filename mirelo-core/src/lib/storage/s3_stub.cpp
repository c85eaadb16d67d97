/*
 * Refuses every room URI as unsupported, without reading it.
 */
#include <mirelo/storage/s3.hpp>

namespace mirelo::storage {

Result<Operator> open_s3(const RoomUri&) {
    return std::unexpected(StorageError(ErrorKind::Unsupported, "s3 service is not built yet"));
}

}  // namespace mirelo::storage
