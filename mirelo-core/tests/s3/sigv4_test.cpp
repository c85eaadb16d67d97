/*
 * Checks sign_v4 against fixed authorization values for five S3 and STS requests at one instant,
 * so every signature is deterministic. Each case builds a SignableRequest the way a caller must:
 * encoded path, canonical query, hex SHA-256 of the body, then host and x-amz-content-sha256 after
 * the caller's headers. sign_v4 returns only the headers it adds. The path and query encoders and
 * the hash helpers are checked on their own.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "storage/s3/crypto.hpp"
#include "storage/s3/sigv4.hpp"

namespace mirelo::storage::s3 {
namespace {

using namespace std::chrono;

// 2024-05-17T08:09:10Z, the instant sigv4_vectors.py signs at.
const system_clock::time_point k_when = sys_days{year{2024} / 5 / 17} + 8h + 9min + 10s;

TEST(SigV4Test, MatchesTheReferenceSigner) {
    struct Case {
        const char* name;
        const char* service;
        const char* region;
        const char* method;
        const char* host;
        const char* path;  // not yet encoded
        QueryList query;
        HeaderList headers;
        std::string body;
        std::optional<std::string> token;
        const char* authorization;  // made by botocore: tests/s3/sigv4_vectors.py
    };
    // In every value the SignedHeaders list is lower-cased and sorted, and it always includes
    // host, x-amz-content-sha256 and x-amz-date. A session token adds x-amz-security-token to that
    // list.
    const Case cases[] = {
        {"list with continuation token",
         "s3",
         "us-east-1",
         "GET",
         "127.0.0.1:7480",
         "/bucket",
         {{"list-type", "2"},
          {"prefix", "room/a b/"},
          {"delimiter", "/"},
          {"continuation-token", "1/abc+=="}},
         {},
         "",
         std::nullopt,
         "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240517/us-east-1/s3/aws4_request, "
         "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
         "Signature=e5d2e7043907c8e95b23d7617726c6813aa0fd6202fbec69836e0ba1d77d27cf"},
        {"put if absent with session token",
         "s3",
         "eu-west-1",
         "PUT",
         "127.0.0.1:7480",
         "/bucket/room/\xc3\xbc x/m+1.json",
         {},
         {{"If-None-Match", "*"}, {"x-amz-storage-class", "STANDARD"}},
         "{\"version\":1}",
         "session/token+=",
         "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240517/eu-west-1/s3/aws4_request, "
         "SignedHeaders=host;if-none-match;x-amz-content-sha256;x-amz-date;x-amz-security-token;x-amz-"
         "storage-class, "
         "Signature=8269526d4687f873a5119de645ea6440913873d06b24bc461b26968690c78ad0"},
        {"head in virtual host style",
         "s3",
         "eu-central-1",
         "HEAD",
         "bucket.s3.eu-central-1.amazonaws.com",
         "/r/0190.alice.json",
         {},
         {},
         "",
         std::nullopt,
         "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240517/eu-central-1/s3/aws4_request, "
         "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
         "Signature=dc10ee62bbebf3fd8d932ae19d06f0aeb3e5c73c10dae26a21fb9a06d2173d85"},
        {"ranged get",
         "s3",
         "us-west-2",
         "GET",
         "localhost:9000",
         "/b/k~e_y.-json",
         {},
         {{"Range", "bytes=0-41"}},
         "",
         std::nullopt,
         "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240517/us-west-2/s3/aws4_request, "
         "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
         "Signature=0a7fa5eaed05459580179c0161bba77d7b84da418ae6131e1b252ffaabc3271b"},
        {"sts form post",
         "sts",
         "us-east-1",
         "POST",
         "127.0.0.1:8080",
         "/",
         {},
         {{"Content-Type", "application/x-www-form-urlencoded"}},
         "Action=AssumeRole&Version=2011-06-15",
         std::nullopt,
         "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240517/us-east-1/sts/aws4_request, "
         "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, "
         "Signature=2c5374fd1d410fa036ba4c1a0f1cdc9527b290f9a8ae56c7de571d041bc14b08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignableRequest request;
        request.method = c.method;
        // encode_path is given the path before it is encoded, so the escaped bytes are sent as
        // %XX.
        request.encoded_path = encode_path(c.path);
        // canonical_query sorts the parameters by name, so the order in the case does not matter.
        request.encoded_query = canonical_query(c.query);
        request.payload_sha256_hex = hex(sha256(c.body));
        request.headers = c.headers;
        // host and the payload digest must be present before signing, because both are among the
        // signed headers.
        request.headers.emplace_back("host", c.host);
        request.headers.emplace_back("x-amz-content-sha256", request.payload_sha256_hex);
        const Credentials credentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", c.token};

        // The request is not modified; only the headers to add are returned.
        const HeaderList added = sign_v4(request, credentials, c.region, c.service, k_when);

        // The date header is k_when in the form YYYYMMDD'T'HHMMSS'Z'.
        HeaderList expected{{"x-amz-date", "20240517T080910Z"}};
        // The token header comes before authorization, and only when a token is present.
        if (c.token) expected.emplace_back("x-amz-security-token", *c.token);
        expected.emplace_back("authorization", c.authorization);
        EXPECT_EQ(added, expected);
    }
}

TEST(SigV4Test, EncodesPathSegmentsAndQueryValues) {
    // '/', '~' and '.' stay as they are. Space, '+', '=' and non-ASCII bytes become %XX with
    // upper-case hex.
    EXPECT_EQ(encode_path("/b/a b/\xc3\xbc+~=.json"), "/b/a%20b/%C3%BC%2B~%3D.json");
    // Sorted by name. An empty value still gets its '=', and '/' in values is encoded.
    EXPECT_EQ(canonical_query({{"prefix", "a/b c"}, {"delimiter", "/"}, {"list-type", "2"}, {"a", ""}}),
              "a=&delimiter=%2F&list-type=2&prefix=a%2Fb%20c");
}

TEST(CryptoTest, KnownDigests) {
    // The digest of empty input, the same one sent for a request with no body.
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // RFC 4231 test case 2.
    EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
}  // namespace mirelo::storage::s3
