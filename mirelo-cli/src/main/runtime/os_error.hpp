// The developer form of an operating-system error, as internal failures show it.
#pragma once

#include <string>

namespace mirelo::cli {

// "Os { code: 24, kind: Uncategorized, message: \"Too many open files\" }"
std::string os_error_debug(int code);

}  // namespace mirelo::cli
