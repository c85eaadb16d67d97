// One HTTP request assembled the way S3 and STS take it: the URL, the host header, the payload
// digest and, when there are credentials, the Signature Version 4 headers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "storage/s3/credentials.hpp"
#include "storage/s3/http.hpp"
#include "storage/s3/sigv4.hpp"

namespace mirelo::storage::s3 {

// The request before host and signature: the path and query already encoded, as the request
// line and the canonical request both carry them.
struct RequestParts {
    std::string method;
    std::string_view scheme;
    std::string_view authority;
    std::string encoded_path;
    std::string encoded_query;
    HeaderList headers;
    std::string body;
};

// Who signs, for which region and service, at which instant.
struct Signer {
    const Credentials* credentials;  // nullptr: the request goes unsigned
    std::string_view region;
    std::string_view service;
    std::chrono::system_clock::time_point when;
};

// Whether an unsigned request carries x-amz-content-sha256 too: S3 takes it on every request,
// an unsigned STS action has no use for it.
enum class PayloadDigest { EveryRequest, SignedOnly };

// The request with its headers in this order: `parts.headers`, host, x-amz-content-sha256 (when
// signed, or always with PayloadDigest::EveryRequest), then sign_v4's headers when signed.
HttpRequest sigv4_request(RequestParts parts, const Signer& signer, PayloadDigest digest);

}  // namespace mirelo::storage::s3
