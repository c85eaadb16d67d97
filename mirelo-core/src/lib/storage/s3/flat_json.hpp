// Reads the string members of a flat JSON object, as the container and instance metadata
// credential endpoints answer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirelo::storage::s3 {

// Member name -> value for every string member at the top level; members of other types are
// skipped. Nothing when the text is not one JSON object.
std::optional<std::map<std::string, std::string>> parse_flat_json(std::string_view text);

}  // namespace mirelo::storage::s3
