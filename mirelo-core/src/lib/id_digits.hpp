// The 32 hexadecimal digits of an id read into its 16 bytes, in either letter case: in two
// forms, the plain one compiled in every build, and the SSE2 one that x86-64 builds read with,
// which the tests hold to the plain one.
#pragma once

#include <optional>

#include <mirelo/ids.hpp>

namespace mirelo {

// The id the 32 digits at `digits` spell; nothing when any of them is not a hexadecimal digit.
std::optional<MessageId> parse_id_digits_plain(const char* digits);

#if defined(__SSE2__)
std::optional<MessageId> parse_id_digits_sse2(const char* digits);
#endif

}  // namespace mirelo
