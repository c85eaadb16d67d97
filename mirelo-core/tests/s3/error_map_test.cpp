/*
 * Checks how S3 answers become StorageError values. error_from_response picks a kind, and whether
 * the error is permanent or temporary, from the HTTP status. When the body is an S3 error
 * document, it also uses the document's code. It builds the message from the parsed document, or
 * else from the raw body with control bytes escaped and the text cut to k_max_response_text bytes.
 * listing_error_from_response adds one rule for listings, and error_from_transport wraps a
 * TransportError as the error's source.
 */
#include <gtest/gtest.h>

#include "s3/stub_server.hpp"
#include "storage/s3/error_map.hpp"
#include "storage/s3/http.hpp"
#include "storage/s3/response_text.hpp"
#include "storage/s3/transport_error.hpp"

namespace mirelo::storage::s3 {
namespace {

// With an empty body the status alone decides, e.g. 409 is ConditionNotMatch and temporary. A
// known code overrides it: 400 with TooManyRequests becomes RateLimited and temporary, and
// OperationAborted on 409 becomes Unexpected. An unrecognised code such as SignatureDoesNotMatch
// leaves the status's mapping in place.
TEST(S3ErrorMapTest, StatusesAndCodesGiveKindAndStatus) {
    struct Case {
        const char* name;
        long status;
        std::string body;
        ErrorKind kind;
        ErrorStatus error_status;
    };
    // Every document carries the same message "m", so only the code varies between rows.
    auto xml = [](const char* code) { return testing::s3_error_xml(code, "m"); };
    const auto P = ErrorStatus::Permanent;
    const auto T = ErrorStatus::Temporary;
    const Case cases[] = {
        {"403", 403, "", ErrorKind::PermissionDenied, P},
        {"404", 404, "", ErrorKind::NotFound, P},
        {"304", 304, "", ErrorKind::ConditionNotMatch, P},
        {"409", 409, "", ErrorKind::ConditionNotMatch, T},
        {"412", 412, "", ErrorKind::ConditionNotMatch, P},
        {"429", 429, "", ErrorKind::RateLimited, T},
        {"499", 499, "", ErrorKind::Unexpected, T},
        {"500", 500, "", ErrorKind::Unexpected, T},
        {"502", 502, "", ErrorKind::Unexpected, T},
        {"503", 503, "", ErrorKind::Unexpected, T},
        {"504", 504, "", ErrorKind::Unexpected, T},
        {"400", 400, "", ErrorKind::Unexpected, P},
        {"501", 501, "", ErrorKind::Unexpected, P},
        {"SlowDown on 503", 503, xml("SlowDown"), ErrorKind::RateLimited, T},
        {"TooManyRequests", 400, xml("TooManyRequests"), ErrorKind::RateLimited, T},
        {"ExceedBucketQPSLimit", 400, xml("ExceedBucketQPSLimit"), ErrorKind::RateLimited, T},
        {"ExceedAccountQPSLimit", 400, xml("ExceedAccountQPSLimit"), ErrorKind::RateLimited, T},
        {"ExceedBucketRateLimit", 400, xml("ExceedBucketRateLimit"), ErrorKind::RateLimited, T},
        {"ExceedAccountRateLimit", 400, xml("ExceedAccountRateLimit"), ErrorKind::RateLimited, T},
        {"InternalError", 400, xml("InternalError"), ErrorKind::Unexpected, T},
        {"RequestTimeout", 400, xml("RequestTimeout"), ErrorKind::Unexpected, T},
        {"OperationAborted on 409", 409, xml("OperationAborted"), ErrorKind::Unexpected, T},
        {"ServiceUnavailable", 400, xml("ServiceUnavailable"), ErrorKind::Unexpected, T},
        {"NoSuchBucket on 404", 404, xml("NoSuchBucket"), ErrorKind::ConfigInvalid, P},
        {"InvalidRange on 416", 416, xml("InvalidRange"), ErrorKind::RangeNotSatisfied, P},
        {"unknown code keeps the status's kind", 403, xml("SignatureDoesNotMatch"),
         ErrorKind::PermissionDenied, P},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Headers stay empty, so only the status and body can drive the mapping.
        const StorageError error = error_from_response(HttpResponse{c.status, {}, c.body});
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.status(), c.error_status);
    }
}

// A parsed document is rendered as an S3Error with quoted fields and inner quotes escaped; any
// other body is used raw. Either way, control bytes other than line feed become \xNN escapes,
// invalid UTF-8 bytes become U+FFFD, and text past k_max_response_text bytes is cut with a note of
// the full size.
TEST(S3ErrorMapTest, MessageIsTheParsedResponseOrItsRawTextMadePrintable) {
    struct Case {
        const char* name;
        HttpResponse response;
        std::string message;
    };
    // 10,000 bytes is far past the cap, which the last two rows put at 4096: 4094 bytes plus one
    // escaped byte is reported as 4095 in all.
    const std::string page(10'000, 'p');
    const Case cases[] = {
        {"parsed document",
         {404, {}, testing::s3_error_xml("NoSuchBucket", "The \"b\" bucket")},
         "S3Error { code: \"NoSuchBucket\", message: \"The \\\"b\\\" bucket\", resource: \"/bucket/room\", "
         "request_id: \"req-1\" }"},
        {"raw html", {502, {}, "<html>Bad Gateway</html>"}, "<html>Bad Gateway</html>"},
        {"empty body gives an empty message", {403, {}, ""}, ""},
        {"controls but line feed escaped",
         {500, {}, std::string("a\x1b[2J\r\x07\x7f\tb\nc\x00", 13)},
         std::string("a\\x1b[2J\\x0d\\x07\\x7f\\x09b\nc\\x00")},
        {"C1 controls escaped, other characters kept",
         {500,
          {},
          "\xc2\x9b"
          "1m \xc2\xa0\xe2\x80\x83\xf0\x9f\x98\x80"},
         "\\x9b1m \xc2\xa0\xe2\x80\x83\xf0\x9f\x98\x80"},
        {"invalid UTF-8 replaced",
         {500,
          {},
          "a\xff\x9b"
          "b"},
         "a\xef\xbf\xbd\xef\xbf\xbd"
         "b"},
        {"controls in a parsed document",
         {403, {}, testing::s3_error_xml("AccessDenied", "x\x1b]0;y\x07")},
         "S3Error { code: \"AccessDenied\", message: \"x\\x1b]0;y\\x07\", resource: \"/bucket/room\", "
         "request_id: \"req-1\" }"},
        {"long page cut with its size",
         {500, {}, page},
         std::string(k_max_response_text, 'p') + " [cut: 10000 bytes in all]"},
        {"no escape split by the cut",
         {500, {}, std::string(k_max_response_text - 2, 'p') + "\x1b"},
         std::string(k_max_response_text - 2, 'p') + " [cut: 4095 bytes in all]"},
        {"no character split by the cut",
         {500, {}, std::string(k_max_response_text - 1, 'p') + "\xc3\xa9"},
         std::string(k_max_response_text - 1, 'p') + " [cut: 4097 bytes in all]"},
    };
    // In the last two rows the trailing unit is dropped whole rather than split. The escape of the
    // last byte would take 4094 bytes to 4098, and the two-byte character would take 4095 to 4097,
    // both over 4096. So the kept text ends on the p's, while the note still counts every byte
    // received.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_from_response(c.response).message(), c.message);
    }
    HttpResponse cut{404, {}, page};
    // With body_cut set, the body is only a prefix of what the server sent, so the note says "at
    // least" instead of an exact size, and the kind still comes from the 404.
    cut.body_cut = true;
    EXPECT_EQ(error_from_response(cut).message(),
              std::string(k_max_response_text, 'p') + " [cut: at least 10000 bytes in all]");
    EXPECT_EQ(error_from_response(cut).kind(), ErrorKind::NotFound);
    // An error document cut in its message still maps by its code.
    HttpResponse slow{503, {}, "<Error><Code>SlowDown</Code><Message>" + page};
    slow.body_cut = true;
    // The document breaks off inside its Message element, yet its SlowDown code still gives
    // RateLimited.
    EXPECT_EQ(error_from_response(slow).kind(), ErrorKind::RateLimited);
    EXPECT_TRUE(
        error_from_response(slow).message().starts_with("S3Error { code: \"SlowDown\", message: \"ppp"));
    // The note counts 10071 bytes although the raw body is 10037 (37 bytes of markup and 10,000
    // p's), so the size reported for a parsed document is not the raw body's length.
    EXPECT_TRUE(error_from_response(slow).message().ends_with(" [cut: at least 10071 bytes in all]"));
    // With an empty message, text() stops after "at " and the operation name, which is empty here,
    // with no " => " part.
    EXPECT_EQ(error_from_response({403, {}, ""}).text(), "PermissionDenied (permanent) at ");
}

// In these rows a 404 with no S3 error document, whether an HTML page or empty, is reported as
// Unexpected with a message saying the endpoint is not an S3 store. A 404 with a document keeps
// NotFound, other statuses map as usual, and every row is permanent.
TEST(S3ErrorMapTest, AListing404WithoutAnS3DocumentIsNoS3Store) {
    struct Case {
        const char* name;
        HttpResponse response;
        ErrorKind kind;
        std::string message;
    };
    const std::string not_s3 =
        "the endpoint did not answer as an S3 store: HTTP status 404 without an S3 error document";
    const Case cases[] = {
        {"web server page", {404, {}, "<html><h1>Not Found</h1></html>"}, ErrorKind::Unexpected, not_s3},
        {"empty", {404, {}, ""}, ErrorKind::Unexpected, not_s3},
        {"S3 document keeps its mapping",
         {404, {}, testing::s3_error_xml("NoSuchKey", "m")},
         ErrorKind::NotFound,
         "S3Error { code: \"NoSuchKey\", message: \"m\", resource: \"/bucket/room\", request_id: \"req-1\" "
         "}"},
        {"other statuses as always",
         {403, {}, "<html>no</html>"},
         ErrorKind::PermissionDenied,
         "<html>no</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StorageError error = listing_error_from_response(c.response);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.status(), ErrorStatus::Permanent);
        EXPECT_EQ(error.message(), c.message);
    }
}

// Every transport failure keeps the transport's own text as its source; only the message says
// whether the request went out, and only curl's own failure may pass on a second try.
TEST(S3ErrorMapTest, ATransportFailureKeepsItsSourceWhateverItsKind) {
    struct Case {
        const char* name;
        TransportError error;
        ErrorStatus status;
        std::string text;
    };
    // Only the default kind, curl's own failure, is temporary. A request refused before sending,
    // or a response refused on arrival, is permanent. The text names which of the three happened,
    // then gives the source.
    const Case cases[] = {
        {"curl's failure", TransportError("Operation too slow"), ErrorStatus::Temporary,
         "Unexpected (temporary) at  => sending the request failed, source: Operation too slow"},
        {"a request refused",
         TransportError("the request header x-a holds CR, LF or NUL in its value",
                        TransportError::Kind::RequestRefused),
         ErrorStatus::Permanent,
         "Unexpected (permanent) at  => the request was not sent, source: the request header x-a holds CR, "
         "LF or NUL in its value"},
        {"a response refused", malformed_content_length(), ErrorStatus::Permanent,
         "Unexpected (permanent) at  => the response was refused, source: the response's Content-Length is "
         "not a decimal number of bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StorageError error = error_from_transport(c.error);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.text(), c.text);
        // The original TransportError must survive as the source with its kind intact, so callers
        // can recover it by dynamic_cast.
        const auto* source = dynamic_cast<const TransportError*>(error.source());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->kind(), c.error.kind());
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
