// Loading the S3 module: the S3 service and the libraries under it (libcurl, libcrypto,
// pugixml) stand in a module beside the program, so that runs on local rooms never map them.
#pragma once

#include <string>

#include <mirelo/storage/operator.hpp>

#include "storage/s3/module.hpp"

namespace mirelo::storage {

// The module's place: MIRELO_S3_MODULE, a path relative to the directory of the running
// executable (as /proc/self/exe names it). Unexpected "failed to load the S3 service" with
// the system error as source when the executable cannot be found.
Result<std::string> s3_module_path();

// Loads the module at `path` and gives its opener. Unexpected "failed to load the S3 service",
// with the dynamic loader's text as source, when it does not load or lacks the entry. A loaded
// module is never unloaded: the services it opened may live until the process ends.
Result<s3::Opener> load_s3_module(const std::string& path);

}  // namespace mirelo::storage
