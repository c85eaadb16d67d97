#include <gtest/gtest.h>

#include "storage/s3/environment.hpp"
#include "storage/s3/http.hpp"

namespace mirelo::storage::s3 {
namespace {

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

}  // namespace
}  // namespace mirelo::storage::s3
