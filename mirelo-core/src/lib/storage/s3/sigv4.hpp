// AWS Signature Version 4 for S3 and STS requests: the canonical request, the string to sign,
// the derived key and the headers that carry the signature.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/s3/credentials.hpp"

namespace mirelo::storage::s3 {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
using QueryList = std::vector<std::pair<std::string, std::string>>;

// RFC 3986 percent-encoding: unreserved characters (A-Z a-z 0-9 - _ . ~) stay, every other
// byte becomes %XY; '/' stays only when `keep_slash`.
std::string uri_encode(std::string_view text, bool keep_slash);
// The path with each segment encoded and the '/' separators kept, as both the request line
// and the canonical request use it.
std::string encode_path(std::string_view path);
// Pairs encoded and sorted by key then value, joined as k=v&k=v.
std::string canonical_query(const QueryList& query);

// What the signature covers. `path` is already encoded; `headers` are every header to sign,
// including host; names in any case.
struct SignableRequest {
    std::string method;
    std::string encoded_path;
    std::string encoded_query;
    HeaderList headers;
    std::string payload_sha256_hex;
};

// "20130524T000000Z" and "20130524" for an instant.
std::string amz_date(std::chrono::system_clock::time_point when);

// The headers to add to the request: x-amz-date, x-amz-security-token when the credentials
// carry a session token, and authorization. The request's headers must already hold host and
// x-amz-content-sha256 (signed along with every other header given).
HeaderList sign_v4(const SignableRequest& request, const Credentials& credentials, std::string_view region,
                   std::string_view service, std::chrono::system_clock::time_point when);

// The canonical request text (exposed for tests that compare it with a reference signer).
std::string canonical_request(const SignableRequest& request);

}  // namespace mirelo::storage::s3
