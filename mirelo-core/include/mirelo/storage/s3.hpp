// The S3 service: objects in an S3-compatible store under a key prefix, over signed HTTPS.
#pragma once

#include <mirelo/storage/operator.hpp>
#include <mirelo/storage/uri.hpp>

namespace mirelo::storage {

// Opens the service from a parsed room URI: bucket from the host, prefix from the root,
// configuration from the options and the usual environment and shared files.
Result<Operator> open_s3(const RoomUri& uri);

}  // namespace mirelo::storage
