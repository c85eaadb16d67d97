// How the S3 service reads environment variables: through a lookup that tests replace, so
// that no test depends on, or changes, the process's own environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirelo::storage::s3 {

// The value of a variable, or nothing when it is unset. Empty values count as set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
Environment process_environment();
// A fixed set of variables (tests).
Environment fixed_environment(std::map<std::string, std::string, std::less<>> variables);
// The value when set and not empty.
std::optional<std::string> non_empty(const Environment& env, std::string_view name);

}  // namespace mirelo::storage::s3
