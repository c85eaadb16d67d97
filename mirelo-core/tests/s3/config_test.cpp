#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "storage/s3/config.hpp"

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

// An endpoint with user information is refused, and the refusal shows it masked, however odd
// the user information is.
TEST(S3ConfigTest, EndpointRefusalsMaskUserInformation) {
    struct Case {
        const char* name;
        std::string endpoint;
        std::string message;  // after "=> "
    };
    const Case cases[] = {
        {"user and password, no host", "http://u:PASSWORD@", "endpoint has no valid host: http://***@"},
        {"other scheme", "ftp://u:PASSWORD@h", "endpoint must use http or https: ftp://***@h"},
        {"user and password", "http://u:PASSWORD@h:9000/base",
         "endpoint has no valid host: http://***@h:9000/base"},
        {"password only", "https://:PASSWORD@h", "endpoint has no valid host: https://***@h"},
        {"user only", "http://PASSWORD@h", "endpoint has no valid host: http://***@h"},
        {"percent-encoded", "http://u%40x:PASS%3AWORD%40@h", "endpoint has no valid host: http://***@h"},
        {"'@' inside the password", "http://u:PASS@WORD@h", "endpoint has no valid host: http://***@h"},
        {"'?' and '#' inside the password", "http://u:PASS?WO#RD@h",
         "endpoint has no valid host: http://***@h"},
        {"'/' inside the password", "ftp://u:PASS/WORD@h", "endpoint must use http or https: ftp://***@h"},
        {"no scheme", "u:PASSWORD@h", "endpoint has no valid host: ***@h"},
        {"'@' before the scheme's end", "u:PASSWORD@h://x", "endpoint must use http or https: ***@h://x"},
        {"no user information is shown whole", "http://h?x", "endpoint has no valid host: http://h?x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config =
            parse_s3_config(RoomUri{"s3", "b", std::nullopt, {{"region", "r"}, {"endpoint", c.endpoint}}},
                            fixed_environment({}));
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().text(),
                  "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => " + c.message);
        EXPECT_EQ(config.error().debug().find("PASS"), std::string::npos);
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

}  // namespace
}  // namespace mirelo::storage::s3
