#include "storage/s3/remote_credentials.hpp"

#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_server.hpp"

namespace mirelo::storage::s3 {
namespace {

using testing::StubRequest;
using testing::StubResponse;
using testing::StubServer;

// The container endpoint's answer, with `token` written first as it stands in the JSON text.
std::string answer_with_token(const std::string& token) {
    return R"({"Token":")" + token + R"(","AccessKeyId":"AK","SecretAccessKey":")" + testing::k_secret +
           "\"}";
}

// An endpoint's answer is read by the strict JSON reader: what it refuses, the credential
// source reports as an answer without credentials, naming the rule but no value.
TEST(RemoteCredentialsTest, ContainerAnswersGoThroughTheStrictReader) {
    struct Case {
        const char* name;
        std::string body;
        std::string token;  // the session token read, when no error is expected
        std::string error = {};
    };
    const std::string malformed =
        "Unexpected (permanent) at  => the response of the container credentials endpoint holds no "
        "credentials, source: ";
    const std::string control =
        "Unexpected (permanent) at  => Token from the container credentials endpoint holds a control "
        "character";
    const Case cases[] = {
        {"surrogate pair", answer_with_token(R"(\ud83d\ude00)"), "\xF0\x9F\x98\x80"},
        {"unknown escape", answer_with_token(R"(\q)"), "", malformed + "invalid escape at line 1 column 11"},
        {"raw tab", answer_with_token("a\tb"), "",
         malformed + "control character (\\u0009) found while parsing a string at line 1 column 12"},
        {"repeated key", R"({"AccessKeyId":"AK","AccessKeyId":"OTHER","SecretAccessKey":"s"})", "",
         malformed + "duplicate field `AccessKeyId` at line 1 column 21"},
        // Escaped controls pass the reader but would end the token's header line.
        {"escaped line break", answer_with_token(R"(abc\r\nX-Injected: yes)"), "", control},
        {"escaped NUL", answer_with_token(R"(abc\u0000X-Injected: yes)"), "", control},
        {"escaped DEL", answer_with_token(R"(abc\u007fX-Injected: yes)"), "", control},
        {"escaped tab kept", answer_with_token(R"(a\tb)"), "a\tb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server([&](const StubRequest&) { return StubResponse(200, c.body); });
        const Environment env = testing::isolated_environment(
            {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", server.url() + "/creds"}}, false);
        HttpClient http(env);
        const MaybeCredentials found = container_credentials(env, http);
        if (c.error.empty()) {
            ASSERT_TRUE(found.has_value()) << found.error().text();
            ASSERT_TRUE(found->has_value());
            EXPECT_EQ((*found)->session_token, c.token);
        } else {
            ASSERT_FALSE(found.has_value());
            EXPECT_EQ(found.error().text(), c.error);
            EXPECT_EQ(found.error().debug().find(testing::k_secret), std::string::npos);
            EXPECT_EQ(found.error().debug().find("X-Injected"), std::string::npos);
        }
    }
}

// A transport failure that retrying may mend stays temporary; one the client will meet again on
// the same answer (a Content-Length that is no number) is permanent, as the store's own are.
TEST(RemoteCredentialsTest, TransportFailuresKeepWhetherTheyArePermanent) {
    struct Case {
        const char* name;
        std::string raw;  // the endpoint's answer; empty: nothing listens
        ErrorStatus status;
        std::string text;
    };
    const std::string failed = "loading credentials from the container credentials endpoint failed, source: ";
    const Case cases[] = {
        {"malformed Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\n{}",
         ErrorStatus::Permanent,
         "Unexpected (permanent) at  => " + failed +
             "the response's Content-Length is not a decimal number of bytes"},
        {"nothing listening", "", ErrorStatus::Temporary,
         "Unexpected (temporary) at  => " + failed + "Failed to connect to 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server([&](const StubRequest&) {
            StubResponse response;
            response.raw = c.raw;
            return response;
        });
        const std::string url = c.raw.empty() ? "http://127.0.0.1:1/creds" : server.url() + "/creds";
        const Environment env =
            testing::isolated_environment({{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url}}, false);
        HttpClient http(env);
        const MaybeCredentials found = container_credentials(env, http);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().status(), c.status);
        EXPECT_TRUE(found.error().text().starts_with(c.text)) << found.error().text();
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
