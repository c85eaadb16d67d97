// The string members of one small JSON object, read by the same strict rules as a Message: for
// the answers of the S3 credential endpoints, so that the program has one way of reading JSON.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <mirelo/json.hpp>

namespace mirelo {

using JsonStringMembers = std::map<std::string, std::string, std::less<>>;

// Key -> value for every member of the object whose value is a string; members of any other
// type are checked for syntax and dropped. Fails, with line and column, on input that is not
// one object (whitespace around it aside), on a string the Message reader refuses (invalid
// UTF-8, a raw control character, an unknown escape, an unpaired surrogate) and on a key that
// appears twice.
std::expected<JsonStringMembers, JsonError> read_json_string_members(std::string_view input);

}  // namespace mirelo
