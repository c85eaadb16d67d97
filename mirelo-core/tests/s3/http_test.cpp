// The S3 service's HTTP client: the proxy it takes from the environment, and the requests it
// refuses to send.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_server.hpp"
#include "storage/s3/environment.hpp"
#include "storage/s3/http.hpp"
#include "support/terminal_hazard.hpp"

namespace mirelo::storage::s3 {
namespace {

// Each case gives the scheme and the variables set, and expects the proxy and no-proxy list that
// proxy_settings picks: the lower-case name beats the upper-case one, https never reads
// HTTP_PROXY, ALL_PROXY serves when the scheme's own variable is absent, and with REQUEST_METHOD
// set no proxy is taken at all.
TEST(S3ProxyTest, ProxyVariablesByScheme) {
    struct Case {
        const char* name;
        const char* scheme;
        // The transparent std::less<> lets the map be searched by a string view or C string
        // without building a std::string.
        std::map<std::string, std::string, std::less<>> env;
        // The chosen proxy URL, then the no-proxy list; both are empty when no variable applies.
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
        // Names the failing case in gtest's output, since every case runs in one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proxy_settings(c.scheme, fixed_environment(c.env)), c.expected);
    }
}

using testing::StubRequest;
using testing::StubResponse;
using testing::StubServer;

// A header whose name or value holds CR, LF or NUL makes send fail with RequestRefused before any
// connection is opened, and the error names the header but never quotes the value.
TEST(S3HttpClientTest, AHeaderWithALineBreakOrNulIsNeverSent) {
    struct Case {
        const char* name;
        std::string header;
        std::string value;
        std::string text;
    };
    // The secret sits inside the bad values, so the exact expected texts, which lack it, prove the
    // value is not echoed.
    const std::string secret = testing::k_secret;
    const Case cases[] = {
        {"CR LF in a value", "x-amz-security-token", secret + "\r\nX-Injected: yes",
         "the request header x-amz-security-token holds CR, LF or NUL in its value"},
        {"a lone CR in a value", "authorization", secret + "\r",
         "the request header authorization holds CR, LF or NUL in its value"},
        {"a lone LF in a value", "x-amz-storage-class", "STANDARD\nX-Injected: yes",
         "the request header x-amz-storage-class holds CR, LF or NUL in its value"},
        {"NUL in a value", "x-amz-acl", std::string("private") + '\0' + secret,
         "the request header x-amz-acl holds CR, LF or NUL in its value"},
        {"CR LF in a name", "x-a\r\nx-injected", "yes",
         "the request header x-a\\x0d\\x0ax-injected holds CR, LF or NUL in its name"},
        {"NUL in a name", std::string("x-a\0b", 5), "yes",
         "the request header x-a\\x00b holds CR, LF or NUL in its name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stub would answer 200 to anything, so a request that slipped through would show as a
        // connection or a recorded request.
        StubServer server([](const StubRequest&) { return StubResponse(200, ""); });
        HttpClient client(testing::isolated_environment());
        HttpRequest request;
        request.method = "PUT";
        request.url = server.url() + "/bucket/m.json";
        request.headers = {{"host", "127.0.0.1"}, {c.header, c.value}};
        const auto sent = client.send(request);
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().text(), c.text);
        EXPECT_EQ(sent.error().kind(), TransportError::Kind::RequestRefused);
        // Zero connections shows the check happens before the socket is opened, not after the head
        // is written.
        EXPECT_EQ(server.connections(), 0);
        EXPECT_TRUE(server.requests().empty());
    }
}

// A body to parse that is announced longer than its limit is refused before any of it is read,
// however the head's lines end; the body here would run on for ever.
TEST(S3HttpClientTest, AnAnnouncedLengthPastTheLimitStopsBeforeTheBody) {
    struct Case {
        const char* name;
        std::string head;
    };
    // All three heads announce the same length and differ only in line endings and in a 100
    // Continue head coming first.
    const Case cases[] = {
        {"CR LF", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n"},
        {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 2147483648\n\n"},
        {"bare LF after an interim head",
         "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 2147483648\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server([&](const StubRequest&) {
            StubResponse response;
            response.raw = c.head;
            // The stub sends this 1024-byte filler after the head, so reading the body would never
            // finish.
            response.raw_repeated = std::string(1024, 'x');
            return response;
        });
        HttpClient client(testing::isolated_environment());
        HttpRequest request;
        request.method = "GET";
        request.url = server.url() + "/bucket?list-type=2";
        const auto sent = client.send(request);
        // A body refused for its length still gives a response: the status is kept, body_cut is
        // set and nothing of the body is stored.
        ASSERT_TRUE(sent.has_value()) << sent.error().text();
        EXPECT_EQ(sent->status, 200);
        EXPECT_TRUE(sent->body_cut);
        EXPECT_EQ(sent->body.size(), 0u);
    }
}

// curl's description of a failure may quote the proxy setting whole: a control character in it
// reaches no terminal, and a password in it is masked as an endpoint's is. No request leaves.
TEST(S3HttpClientTest, AFailureQuotingTheProxyShowsItSafely) {
    struct Case {
        const char* name;
        std::string proxy;
        std::string shown;  // empty: curl's text quotes no part of it
    };
    const Case cases[] = {
        {"a control character", "http://p\x1b[2J.invalid:1", "'http://p\\x1b[2J.invalid:1'"},
        {"a password and a blank", "http://user:S3cr3t@p x:1", "'http://***@p x:1'"},
        {"a password and a control character", "http://u:S3cr3t@p\x01:1", "'http://***@p\\x01:1'"},
        {"a password holding :// under an unknown scheme", "htp://u:S3cr3t://w@p:1", "'htp://***@p:1'"},
        {"a password before a false scheme", "u:S3cr3t://w@p\x07:1", "'***@p\\x07:1'"},
        {"an 8-bit control sequence introducer", "p\xc2\x9bx.invalid:1", ""},
    };
    // Each case must fail; only the failure's text is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(testing::isolated_environment({{"http_proxy", c.proxy}}));
        HttpRequest request;
        request.method = "GET";
        request.url = "http://127.0.0.1:1/bucket?list-type=2";
        const auto sent = client.send(request);
        ASSERT_FALSE(sent.has_value());
        const std::string text = sent.error().text();
        // terminal_hazard returns an empty string when it finds nothing in the text to flag.
        EXPECT_EQ(testing::terminal_hazard(text), "") << text;
        // The password must be absent in every case, including those where shown is empty.
        EXPECT_EQ(text.find("S3cr3t"), std::string::npos) << text;
        if (!c.shown.empty()) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
