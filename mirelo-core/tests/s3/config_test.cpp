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

// A value that a request would carry (as a header, in the signature's scope or in the host)
// is refused at opening when it holds a control character; the message names where the value
// came from and never shows it.
TEST(S3ConfigTest, RefusesControlCharactersInValuesThatRequestsCarry) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        Options options;
        std::map<std::string, std::string, std::less<>> env;
        std::string source;  // as the message names it
    };
    const std::string crlf = "STANDARD\r\nX-Injected: yes";
    const std::string nul("AES256\0X-Injected: yes", 22);
    const Case cases[] = {
        {"storage class", "b", {{"default_storage_class", crlf}}, {}, "the default_storage_class option"},
        {"storage class by its other name",
         "b",
         {{"storage_class", crlf}},
         {},
         "the default_storage_class option"},
        {"server-side encryption",
         "b",
         {{"server_side_encryption", nul}},
         {},
         "the server_side_encryption option"},
        {"KMS key id",
         "b",
         {{"server_side_encryption_aws_kms_key_id", "key\nX-Injected: yes"}},
         {},
         "the server_side_encryption_aws_kms_key_id option"},
        {"acl", "b", {{"default_acl", "private\rX-Injected: yes"}}, {}, "the default_acl option"},
        {"access key id",
         "b",
         {{"access_key_id", "AK\x1bX-Injected: yes"}, {"secret_access_key", "s"}},
         {},
         "the access_key_id option"},
        {"secret",
         "b",
         {{"access_key_id", "AK"}, {"secret_access_key", "s\x7fX-Injected: yes"}},
         {},
         "the secret_access_key option"},
        {"session token", "b", {{"session_token", "abc\r\nX-Injected: yes"}}, {}, "the session_token option"},
        {"bucket as an option", std::nullopt, {{"bucket", "b\r\nX-Injected: yes"}}, {}, "the bucket option"},
        {"region option", "b", {{"region", "us-east-1\r\nX-Injected: yes"}}, {}, "the region option"},
        {"region by its other name", "b", {{"aws_region", "r\nX-Injected: yes"}}, {}, "the region option"},
        {"region from AWS_REGION", "b", {}, {{"AWS_REGION", "r\nX-Injected: yes"}}, "AWS_REGION"},
        {"region from AWS_DEFAULT_REGION",
         "b",
         {},
         {{"AWS_DEFAULT_REGION", "r\x01X-Injected: yes"}},
         "AWS_DEFAULT_REGION"},
        {"endpoint option", "b", {{"endpoint", "http://h\r\nX-Injected: yes"}}, {}, "the endpoint option"},
        {"endpoint from AWS_ENDPOINT_URL",
         "b",
         {},
         {{"AWS_ENDPOINT_URL", "http://h\r\nX-Injected: yes"}},
         "AWS_ENDPOINT_URL"},
        {"endpoint from AWS_S3_ENDPOINT",
         "b",
         {},
         {{"AWS_S3_ENDPOINT", std::string("http://h\0X-Injected: yes", 24)}},
         "AWS_S3_ENDPOINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options = c.options;
        // A region for the cases that give none.
        if (!options.contains("region") && !options.contains("aws_region") && !c.env.contains("AWS_REGION") &&
            !c.env.contains("AWS_DEFAULT_REGION")) {
            options["region"] = "r";
        }
        const auto config =
            parse_s3_config(RoomUri{"s3", c.host, std::nullopt, options}, fixed_environment(c.env));
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().text(),
                  "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => " + c.source +
                      " holds a control character");
        EXPECT_EQ(config.error().debug().find("X-Injected"), std::string::npos);
    }
}

// A header value may hold a tab and any byte from 0x80 up; only the other controls are refused.
TEST(S3ConfigTest, TabsAndNonAsciiBytesInHeaderValuesAreKept) {
    const std::string value = "a\tb \xc2\x85 \xc3\xa9 \xff";
    const Options options{{"region", "r"},
                          {"default_storage_class", value},
                          {"session_token", value},
                          {"access_key_id", "AK"},
                          {"secret_access_key", value}};
    const auto config = parse_s3_config(RoomUri{"s3", "b", std::nullopt, options}, fixed_environment({}));
    ASSERT_TRUE(config.has_value()) << config.error().text();
    EXPECT_EQ(config->default_storage_class, value);
    EXPECT_EQ(config->session_token, value);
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
        // A "://" inside the user information is no scheme's: the first one is not where the
        // masking starts.
        {"'://' inside the password, no scheme", "user:PA55://word@127.0.0.1:9000",
         "endpoint must use http or https: ***@127.0.0.1:9000"},
        {"'://' inside the password, short", "admin:PASS://x@127.0.0.1",
         "endpoint must use http or https: ***@127.0.0.1"},
        {"'://' and '@' inside the password, no scheme", "u:PASS@x://y@h",
         "endpoint must use http or https: ***@h"},
        {"'://' inside the password, with a scheme", "http://u:PASS?://word@h",
         "endpoint has no valid host: http://***@h"},
        {"'://' inside the password, other scheme", "ftp://u:PASS://w@h",
         "endpoint must use http or https: ftp://***@h"},
        {"scheme of letters, digits, '+', '-' and '.'", "s3+a-b.9://u:PASS@h",
         "endpoint must use http or https: s3+a-b.9://***@h"},
        {"'?', '/' and '#' inside the password, no scheme", "u:P?A/S#S@h",
         "endpoint has no valid host: ***@h"},
        {"a scheme may not start with a digit", "9p://u:PASS@h", "endpoint must use http or https: ***@h"},
        {"a scheme holds no '%'", "ht%74p://u:PASS@h", "endpoint must use http or https: ***@h"},
        {"'://' right at the start", "://u:PASS@h", "endpoint must use http or https: ***@h"},
    };
    // The same masking whether the endpoint comes from the option or from the environment.
    for (const char* variable : {"", "AWS_ENDPOINT_URL"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + variable);
            Options options{{"region", "r"}};
            std::map<std::string, std::string, std::less<>> env;
            if (*variable == '\0') {
                options["endpoint"] = c.endpoint;
            } else {
                env[variable] = c.endpoint;
            }
            const auto config =
                parse_s3_config(RoomUri{"s3", "b", std::nullopt, options}, fixed_environment(env));
            ASSERT_FALSE(config.has_value());
            EXPECT_EQ(
                config.error().text(),
                "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => " + c.message);
            EXPECT_EQ(config.error().debug().find("PASS"), std::string::npos);
        }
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
