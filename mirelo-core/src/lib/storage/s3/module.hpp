// The seam between the core and the S3 module: the one C-linkage entry that the core's loader
// looks up, and what it hands back. Both sides are built from one tree with one compiler.
#pragma once

#include <mirelo/storage/operator.hpp>
#include <mirelo/storage/uri.hpp>

namespace mirelo::storage::s3 {

// Opens the S3 service from a parsed room URI (the contract of storage::open_s3).
using Opener = Result<Operator> (*)(const RoomUri& uri);

// The entry's name, for dlsym.
inline constexpr const char* k_module_entry = "mirelo_s3_opener";

}  // namespace mirelo::storage::s3

extern "C" mirelo::storage::s3::Opener mirelo_s3_opener();
