// The local file-system service: objects are files under a canonical root directory.
#pragma once

#include <optional>
#include <string>

#include <mirelo/storage/operator.hpp>

namespace mirelo::storage {

struct FsConfig {
    // Absent: "root is not specified". Used as given; relative to the current directory.
    std::optional<std::string> root;
    // Where writes are staged before being published under their name; absent writes in place.
    std::optional<std::string> atomic_write_dir;
};

// Opens the service: creates the root (and the staging directory) with missing parents and
// resolves it to its canonical path, on the calling thread. Errors as a local room shows them.
Result<Operator> open_fs(const FsConfig& config);

}  // namespace mirelo::storage
