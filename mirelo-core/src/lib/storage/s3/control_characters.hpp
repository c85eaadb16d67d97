// Refusing a setting or a credential that holds a control character before any request is
// built from it: such a value would end a header line early (and start a header nobody wrote)
// or could never be sent as written. Every road a value takes into a request checks here.
#pragma once

#include <array>
#include <string_view>

#include <mirelo/storage/operator.hpp>

#include "storage/s3/credentials.hpp"

namespace mirelo::storage::s3 {

// A control character here is any byte a header field value may not hold: the C0 controls but
// horizontal tab, and DEL. Tab stays allowed: a field value may hold it, and no line ends at it.
//
// Nothing when `value` holds no control character; else a permanent `kind` error
// "<what> holds a control character", which names where the value came from but never shows it.
Result<void> refuse_control_characters(std::string_view value, ErrorKind kind, std::string_view what);

// The same for each part of a key pair: the access key id, the secret and the session token,
// named by `names` in that order, each followed by `where` (as " from STS AssumeRole").
Result<void> refuse_control_characters(const Credentials& credentials, ErrorKind kind,
                                       const std::array<std::string_view, 3>& names, std::string_view where);

}  // namespace mirelo::storage::s3
