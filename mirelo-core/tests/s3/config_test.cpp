#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_server.hpp"
#include "storage/s3/config.hpp"
#include "storage/s3/error_map.hpp"
#include "storage/s3/http.hpp"
#include "storage/s3/ini.hpp"
#include "storage/s3/response_text.hpp"

namespace mirelo::storage::s3 {
namespace {

using Options = std::map<std::string, std::string>;

TEST(S3ConfigTest, ReadsBucketPrefixRegionAndEndpoint) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        std::optional<std::string> root;
        Options options;
        std::map<std::string, std::string, std::less<>> env;
        std::string bucket, prefix, region, endpoint;
        bool virtual_host;
    };
    const Case cases[] = {
        {"uri wins over options",
         "b",
         "a/b",
         {{"bucket", "x"}, {"root", "y"}, {"region", "eu-west-1"}},
         {},
         "b",
         "a/b/",
         "eu-west-1",
         "https://s3.eu-west-1.amazonaws.com",
         false},
        {"options fill what the uri lacks",
         std::nullopt,
         std::nullopt,
         {{"bucket", "x"}, {"root", "/y/z/"}, {"aws_region", "r"}, {"endpoint", "127.0.0.1:7480"}},
         {},
         "x",
         "y/z/",
         "r",
         "https://127.0.0.1:7480",
         false},
        {"region from AWS_REGION before AWS_DEFAULT_REGION",
         "b",
         std::nullopt,
         {},
         {{"AWS_REGION", "one"}, {"AWS_DEFAULT_REGION", "two"}},
         "b",
         "",
         "one",
         "https://s3.one.amazonaws.com",
         false},
        {"region from AWS_DEFAULT_REGION",
         "b",
         std::nullopt,
         {},
         {{"AWS_DEFAULT_REGION", "two"}},
         "b",
         "",
         "two",
         "https://s3.two.amazonaws.com",
         false},
        {"endpoint variables in order",
         "b",
         std::nullopt,
         {{"region", "r"}},
         {{"AWS_ENDPOINT", "http://second"}, {"AWS_S3_ENDPOINT", "http://third"}},
         "b",
         "",
         "r",
         "http://second",
         false},
        {"AWS_ENDPOINT_URL first, default port and slash dropped",
         "b",
         std::nullopt,
         {{"region", "r"}},
         {{"AWS_ENDPOINT_URL", "HTTP://h:80/"}, {"AWS_ENDPOINT", "http://second"}},
         "b",
         "",
         "r",
         "http://h",
         false},
        {"base path kept, virtual host style",
         "b",
         std::nullopt,
         {{"region", "r"}, {"endpoint", "https://h:9000/base/"}, {"enable_virtual_host_style", "true"}},
         {},
         "b",
         "",
         "r",
         "https://h:9000/base",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RoomUri uri{"s3", c.host, c.root, c.options};
        const auto config = parse_s3_config(uri, fixed_environment(c.env));
        ASSERT_TRUE(config.has_value()) << config.error().text();
        EXPECT_EQ(config->bucket, c.bucket);
        EXPECT_EQ(config->prefix, c.prefix);
        EXPECT_EQ(config->region, c.region);
        EXPECT_EQ(config->endpoint.scheme + "://" + config->endpoint.authority + config->endpoint.base_path,
                  c.endpoint);
        EXPECT_EQ(config->enable_virtual_host_style, c.virtual_host);
    }
}

TEST(S3ConfigTest, RefusesBadConfigurations) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        Options options;
        std::string text;
    };
    const Case cases[] = {
        {"boolean that is not true or false",
         "b",
         {{"region", "r"}, {"allow_anonymous", "yes"}},
         "ConfigInvalid (permanent) at  => failed to deserialize config, source: invalid value for "
         "`allow_anonymous`: \"yes\", expected true or false"},
        {"two names of one key",
         "b",
         {{"region", "r"}, {"access_key_id", "a"}, {"aws_access_key_id", "b"}},
         "ConfigInvalid (permanent) at  => failed to deserialize config, source: duplicate field "
         "`access_key_id` "
         "(given as `access_key_id` and `aws_access_key_id`)"},
        {"two names of the region",
         "b",
         {{"region", "r"}, {"aws_region", "s"}},
         "ConfigInvalid (permanent) at  => failed to deserialize config, source: duplicate field `region` "
         "(given as "
         "`region` and `aws_region`)"},
        {"no region anywhere",
         "b",
         {},
         "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => region is missing; set "
         "the region "
         "option, AWS_REGION or AWS_DEFAULT_REGION"},
        {"no bucket",
         std::nullopt,
         {{"region", "r"}},
         "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => bucket is missing; give "
         "it as "
         "the URI's host: s3://BUCKET/prefix"},
        {"endpoint of another scheme",
         "b",
         {{"region", "r"}, {"endpoint", "ftp://h"}},
         "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => endpoint must use http or "
         "https: ftp://h"},
        {"unknown checksum",
         "b",
         {{"region", "r"}, {"checksum_algorithm", "md5"}},
         "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => checksum_algorithm md5 is "
         "not "
         "supported; the only one is crc32c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config =
            parse_s3_config(RoomUri{"s3", c.host, std::nullopt, c.options}, fixed_environment({}));
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().text(), c.text);
    }
}

TEST(S3ConfigTest, DebugFormHidesSecretsAndUnknownKeysAreIgnored) {
    const RoomUri uri{"s3",
                      "b",
                      std::nullopt,
                      {{"region", "r"},
                       {"aws_secret_access_key", testing::k_secret},
                       {"session_token", "tok"},
                       {"access_key_id", "AKID"},
                       {"no_such_key", "whatever"}}};
    const auto config = parse_s3_config(uri, fixed_environment({}));
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->secret_access_key, testing::k_secret);
    EXPECT_EQ(config->debug().find(testing::k_secret), std::string::npos);
    EXPECT_EQ(config->debug().find("tok\""), std::string::npos);
    EXPECT_NE(config->debug().find("AKID"), std::string::npos);
}

TEST(S3ErrorMapTest, StatusesAndCodesGiveKindAndStatus) {
    struct Case {
        const char* name;
        long status;
        std::string body;
        ErrorKind kind;
        ErrorStatus error_status;
    };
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
        const StorageError error = error_from_response(HttpResponse{c.status, {}, c.body});
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.status(), c.error_status);
    }
}

TEST(S3ErrorMapTest, MessageIsTheParsedResponseOrItsRawTextMadePrintable) {
    struct Case {
        const char* name;
        HttpResponse response;
        std::string message;
    };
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_from_response(c.response).message(), c.message);
    }
    HttpResponse cut{404, {}, page};
    cut.body_cut = true;
    EXPECT_EQ(error_from_response(cut).message(),
              std::string(k_max_response_text, 'p') + " [cut: at least 10000 bytes in all]");
    EXPECT_EQ(error_from_response(cut).kind(), ErrorKind::NotFound);
    // An error document cut in its message still maps by its code.
    HttpResponse slow{503, {}, "<Error><Code>SlowDown</Code><Message>" + page};
    slow.body_cut = true;
    EXPECT_EQ(error_from_response(slow).kind(), ErrorKind::RateLimited);
    EXPECT_TRUE(
        error_from_response(slow).message().starts_with("S3Error { code: \"SlowDown\", message: \"ppp"));
    EXPECT_TRUE(error_from_response(slow).message().ends_with(" [cut: at least 10071 bytes in all]"));
    EXPECT_EQ(error_from_response({403, {}, ""}).text(), "PermissionDenied (permanent) at ");
}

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

TEST(S3ProxyTest, ProxyVariablesByScheme) {
    struct Case {
        const char* name;
        const char* scheme;
        std::map<std::string, std::string, std::less<>> env;
        ProxySettings expected;
    };
    const Case cases[] = {
        {"none", "https", {}, {"", ""}},
        {"upper-case https",
         "https",
         {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "localhost"}},
         {"http://p:1", "localhost"}},
        {"lower case before upper case",
         "http",
         {{"http_proxy", "http://l"}, {"HTTP_PROXY", "http://u"}},
         {"http://l", ""}},
        {"upper-case HTTP_PROXY is honoured", "http", {{"HTTP_PROXY", "http://u"}}, {"http://u", ""}},
        {"https ignores HTTP_PROXY", "https", {{"HTTP_PROXY", "http://u"}}, {"", ""}},
        {"ALL_PROXY as fallback",
         "https",
         {{"ALL_PROXY", "socks5://a"}, {"no_proxy", "*"}},
         {"socks5://a", "*"}},
        {"none under CGI",
         "http",
         {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil"}, {"ALL_PROXY", "http://a"}},
         {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proxy_settings(c.scheme, fixed_environment(c.env)), c.expected);
    }
}

TEST(S3IniTest, SectionsKeysCommentsAndLongLines) {
    const std::string token(5000, 't');
    const IniSections sections = parse_ini(
        "# comment\n[default]\naws_access_key_id = AKID \r\n; other comment\naws_session_token=" + token +
        "\n[profile dev]\n  region = ignored-continuation\ns3 =\n  max_concurrent_requests = 4\nregion = eu\n"
        "[ spaced ]\nk = a = b\n");
    EXPECT_EQ(sections.at("default").at("aws_access_key_id"), "AKID");
    EXPECT_EQ(sections.at("default").at("aws_session_token"), token);
    EXPECT_EQ(sections.at("profile dev").size(), 2u);
    EXPECT_EQ(sections.at("profile dev").at("region"), "eu");
    EXPECT_EQ(sections.at("spaced").at("k"), "a = b");
}

}  // namespace
}  // namespace mirelo::storage::s3
