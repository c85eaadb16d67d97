/*
 * Checks that sigv4_request turns a request description and signing parameters into a ready
 * HttpRequest. The URL is built from scheme, authority, encoded path and query, and the header
 * list follows a fixed order. A null signer means unsigned, and the PayloadDigest choice decides
 * whether the payload digest header is still sent.
 */
#include "storage/s3/sigv4_request.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "storage/s3/crypto.hpp"

namespace mirelo::storage::s3 {
namespace {

using namespace std::chrono;

// The STS form post of sigv4_test.cpp, whose signature botocore made at this instant.
const system_clock::time_point k_when = sys_days{year{2024} / 5 / 17} + 8h + 9min + 10s;

// The request as it goes out: the caller's headers first, then host, the payload digest and the
// signature, in that order; the digest left off only where an unsigned request has no use for it.
TEST(SigV4RequestTest, AssemblesUrlAndHeadersInOrder) {
    // No session token, so no security-token header is added.
    const Credentials credentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::nullopt};
    const std::string body = "Action=AssumeRole&Version=2011-06-15";
    const std::string digest = hex(sha256(body));
    const HeaderList form{{"Content-Type", "application/x-www-form-urlencoded"}};
    struct Case {
        const char* name;
        const Credentials* signer;
        PayloadDigest digest;
        std::string encoded_query;
        std::string url;
        HeaderList headers;
    };
    // The signed case's authorization matches the STS case in sigv4_test.cpp: same instant, body,
    // region, service and headers.
    const Case cases[] = {
        {"signed",
         &credentials,
         PayloadDigest::SignedOnly,
         "",
         "http://127.0.0.1:8080/",
         {form[0],
          {"host", "127.0.0.1:8080"},
          {"x-amz-content-sha256", digest},
          {"x-amz-date", "20240517T080910Z"},
          {"authorization",
           "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240517/us-east-1/sts/aws4_request, "
           "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, "
           "Signature=2c5374fd1d410fa036ba4c1a0f1cdc9527b290f9a8ae56c7de571d041bc14b08"}}},
        {"unsigned, digest on every request",
         nullptr,
         PayloadDigest::EveryRequest,
         "a=1&b=2",
         "http://127.0.0.1:8080/?a=1&b=2",
         {form[0], {"host", "127.0.0.1:8080"}, {"x-amz-content-sha256", digest}}},
        {"unsigned, digest only when signed",
         nullptr,
         PayloadDigest::SignedOnly,
         "",
         "http://127.0.0.1:8080/",
         {form[0], {"host", "127.0.0.1:8080"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second brace is the signing context: signer, region, service and instant.
        const HttpRequest request = sigv4_request({.method = "POST",
                                                   .scheme = "http",
                                                   .authority = "127.0.0.1:8080",
                                                   .encoded_path = "/",
                                                   .encoded_query = c.encoded_query,
                                                   .headers = form,
                                                   .body = body},
                                                  {c.signer, "us-east-1", "sts", k_when}, c.digest);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, c.url);
        // Names are compared exactly, so the caller's header keeps its own case while the added
        // ones are lower-case.
        EXPECT_EQ(request.headers, c.headers);
        EXPECT_EQ(request.body, body);
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
