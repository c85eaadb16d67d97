/*
 * Turns RequestParts into an HttpRequest: it builds the URL, appends host and the body digest to
 * the caller's headers and, when the signer has credentials, signs that header list with sign_v4
 * and appends its headers. The body is moved into the request only after it has been hashed.
 */
#include "storage/s3/sigv4_request.hpp"

#include <utility>

#include "storage/s3/crypto.hpp"

namespace mirelo::storage::s3 {

HttpRequest sigv4_request(RequestParts parts, const Signer& signer, PayloadDigest digest) {
    HttpRequest request;
    request.url = std::string(parts.scheme) + "://" + std::string(parts.authority) + parts.encoded_path;
    // The '?' is added only for a non-empty query, so an empty query leaves no trailing '?'.
    if (!parts.encoded_query.empty()) request.url += "?" + parts.encoded_query;
    // Copied rather than moved, because parts.method is moved into the signable request below.
    request.method = parts.method;
    request.headers = std::move(parts.headers);
    request.headers.emplace_back("host", parts.authority);
    const bool signed_request = signer.credentials != nullptr;
    if (signed_request || digest == PayloadDigest::EveryRequest) {
        request.headers.emplace_back("x-amz-content-sha256", hex(sha256(parts.body)));
    }
    if (signed_request) {
        // The digest just added is the payload hash the signature covers.
        const SignableRequest signable{std::move(parts.method), std::move(parts.encoded_path),
                                       std::move(parts.encoded_query), request.headers,
                                       request.headers.back().second};
        for (auto& header :
             sign_v4(signable, *signer.credentials, signer.region, signer.service, signer.when)) {
            request.headers.push_back(std::move(header));
        }
    }
    // Moved last, because the digest above reads parts.body.
    request.body = std::move(parts.body);
    return request;
}

}  // namespace mirelo::storage::s3
