// A small reader for the AWS shared credentials and config files: sections of key = value
// lines, without any limit on line length (session tokens run to kilobytes).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace mirelo::storage::s3 {

// section name -> key -> value. Names and values are trimmed; comment lines start with '#'
// or ';'; an indented line continues the previous key (nested settings) and is skipped; a
// later key in a section replaces an earlier one.
using IniSections = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

IniSections parse_ini(std::string_view text);

}  // namespace mirelo::storage::s3
