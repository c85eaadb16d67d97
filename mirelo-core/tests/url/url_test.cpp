/*
 * Checks parse_url against tables of cases. Each accepted input is split into scheme, serialized
 * host, port, path, query, fragment and user info, and every field is compared. Each rejected
 * input must give one exact error text with no cause. The cases cover scheme and path
 * normalization and the percent-encoding of each component. They also cover hosts: special schemes
 * such as http read numbers as IPv4, bracketed text as compressed IPv6, and names as lower-case
 * ASCII, while non-special schemes such as fs keep an opaque host.
 */
#include "url/url.hpp"
#include "url/url_encoding.hpp"

#include <gtest/gtest.h>

namespace mirelo::url {
namespace {

// One accepted input and what its parse must hold. The defaults match a special URL with no port,
// query, fragment or user info, so a case states only the fields that differ.
struct ParsedCase {
    const char* name;
    std::string input;
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port = std::nullopt;
    std::string path = "/";
    std::optional<std::string> query = std::nullopt;
    std::optional<std::string> fragment = std::nullopt;
    // User name and password are compared in their percent-encoded form.
    std::string username = "";
    std::string password = "";
};

// Every field is compared even after one mismatches. The ASSERT on a failed parse returns from
// this helper only, so the calling loop goes on to the next case.
void expect_parsed(const ParsedCase& c) {
    SCOPED_TRACE(c.name);
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << url.error().debug();
    EXPECT_EQ(url->scheme, c.scheme);
    // Maps the host to its serialized text, or to nullopt, so that a missing host and a wrong host
    // are caught by the same comparison.
    EXPECT_EQ(url->host ? std::optional(url->host->serialized) : std::nullopt, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->serialized_path(), c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
    EXPECT_EQ(url->username, c.username);
    EXPECT_EQ(url->password, c.password);
}

// Only special schemes read backslashes as slashes and skip extra slashes before the host. In file
// URLs, localhost becomes an empty host, C| becomes C:, and a drive letter written in the host
// place moves into the path. Dot segments, including %2e forms, are removed, and .. at the root
// stays at the root. Controls and spaces at either end are trimmed, and tabs and newlines inside
// are dropped. The last @ ends the user info, so a@b@c gives user a%40b and host c.
TEST(UrlParseTest, SchemesAuthoritiesAndPaths) {
    const ParsedCase cases[] = {
        {.name = "non-special with host", .input = "a://b", .scheme = "a", .host = "b", .path = ""},
        {.name = "upper-case scheme", .input = "FS:///tmp/r", .scheme = "fs", .host = "", .path = "/tmp/r"},
        {.name = "mixed-case special scheme",
         .input = "HtTp://a/b",
         .scheme = "http",
         .host = "a",
         .path = "/b"},
        {.name = "non-special host kept",
         .input = "fs://host/tmp/r",
         .scheme = "fs",
         .host = "host",
         .path = "/tmp/r"},
        {.name = "file empty host", .input = "file:///tmp/r", .scheme = "file", .host = "", .path = "/tmp/r"},
        {.name = "file localhost is empty",
         .input = "file://localhost/tmp",
         .scheme = "file",
         .host = "",
         .path = "/tmp"},
        {.name = "file host", .input = "file://Server/x", .scheme = "file", .host = "server", .path = "/x"},
        {.name = "file drive letter", .input = "file:///C|/x", .scheme = "file", .host = "", .path = "/C:/x"},
        {.name = "file drive letter in host place",
         .input = "file://c:/x",
         .scheme = "file",
         .host = "",
         .path = "/c:/x"},
        {.name = "special without path", .input = "http://a", .scheme = "http", .host = "a"},
        {.name = "special with extra slashes",
         .input = "http:////a/b",
         .scheme = "http",
         .host = "a",
         .path = "/b"},
        {.name = "special backslashes",
         .input = "http:\\\\a\\b\\c",
         .scheme = "http",
         .host = "a",
         .path = "/b/c"},
        {.name = "backslash is data in non-special path",
         .input = "fs://h/a\\b",
         .scheme = "fs",
         .host = "h",
         .path = "/a\\b"},
        {.name = "empty segments kept",
         .input = "fs:////a//b//",
         .scheme = "fs",
         .host = "",
         .path = "//a//b//"},
        {.name = "dot segments",
         .input = "http://a/b/../c/./d/.",
         .scheme = "http",
         .host = "a",
         .path = "/c/d/"},
        {.name = "encoded dot segments",
         .input = "fs:///a/%2e%2E/b/.%2E/c",
         .scheme = "fs",
         .host = "",
         .path = "/c"},
        {.name = "dot-dot above the root", .input = "fs:///../x", .scheme = "fs", .host = "", .path = "/x"},
        {.name = "opaque path",
         .input = "mailto:a@b c",
         .scheme = "mailto",
         .host = std::nullopt,
         .path = "a@b c"},
        {.name = "surrounding controls, inner tabs and newlines",
         .input = " \x01"
                  "fs:///a\tb\nc\r \x1f",
         .scheme = "fs",
         .host = "",
         .path = "/abc"},
        {.name = "user and password",
         .input = "http://us er:pa:ss@a/",
         .scheme = "http",
         .host = "a",
         .username = "us%20er",
         .password = "pa%3Ass"},
        {.name = "second at sign belongs to the user info",
         .input = "fs://a@b@c/x",
         .scheme = "fs",
         .host = "c",
         .path = "/x",
         .username = "a%40b"},
        {.name = "user only",
         .input = "fs://u@h/x",
         .scheme = "fs",
         .host = "h",
         .path = "/x",
         .username = "u"},
    };
    for (const auto& c : cases) expect_parsed(c);
}

// Each component has its own set of bytes to encode. The path encodes blanks, quotes, angle
// brackets, backquotes, braces and ^, but keeps |. An apostrophe is encoded only in the query of a
// special scheme. The fragment encodes the backquote but keeps ?. Escapes already written stay as
// written, even %zz, and bytes above 0x7f become %XX whether or not they are valid UTF-8. A bare ?
// or # gives an empty query or fragment, not an absent one.
TEST(UrlParseTest, PercentEncodingOfPathsQueriesAndFragments) {
    const ParsedCase cases[] = {
        {.name = "blank in path", .input = "fs:///a b", .scheme = "fs", .host = "", .path = "/a%20b"},
        {.name = "escapes kept as written",
         .input = "fs:///a%20b%FF%zz",
         .scheme = "fs",
         .host = "",
         .path = "/a%20b%FF%zz"},
        {.name = "non-ASCII in path",
         .input = "fs:///\xC3\xA9",
         .scheme = "fs",
         .host = "",
         .path = "/%C3%A9"},
        {.name = "path set",
         .input = "http://h/\"<>`{}^|",
         .scheme = "http",
         .host = "h",
         .path = "/%22%3C%3E%60%7B%7D%5E|"},
        {.name = "query of special scheme",
         .input = "http://h/?a=b c+d'%41",
         .scheme = "http",
         .host = "h",
         .query = "a=b%20c+d%27%41"},
        {.name = "query of non-special scheme",
         .input = "fs:///x?a=b c'\xFF",
         .scheme = "fs",
         .host = "",
         .path = "/x",
         .query = "a=b%20c'%FF"},
        {.name = "empty query and fragment",
         .input = "fs:///x?#",
         .scheme = "fs",
         .host = "",
         .path = "/x",
         .query = "",
         .fragment = ""},
        {.name = "fragment",
         .input = "fs:///x#a b`?",
         .scheme = "fs",
         .host = "",
         .path = "/x",
         .fragment = "a%20b%60?"},
        {.name = "query right after host",
         .input = "s3://bucket?region=x",
         .scheme = "s3",
         .host = "bucket",
         .path = "",
         .query = "region=x"},
    };
    for (const auto& c : cases) expect_parsed(c);
}

// An empty port, or one equal to the scheme's default (even 0080 for http), gives no port. Port 0
// is kept, and a non-special scheme keeps 80. Opaque hosts keep case and escapes, encode non-ASCII
// bytes, and leave numbers as text.
TEST(UrlParseTest, PortsAndHosts) {
    const ParsedCase cases[] = {
        {.name = "empty port", .input = "http://a:/", .scheme = "http", .host = "a"},
        {.name = "highest port", .input = "http://a:65535/", .scheme = "http", .host = "a", .port = 65535},
        {.name = "default port dropped", .input = "http://a:0080/", .scheme = "http", .host = "a"},
        {.name = "port zero", .input = "https://a:0/", .scheme = "https", .host = "a", .port = 0},
        {.name = "non-special keeps any port",
         .input = "fs://a:80/x",
         .scheme = "fs",
         .host = "a",
         .port = 80,
         .path = "/x"},
        {.name = "idna lower-cases", .input = "http://EXAMPLE.com", .scheme = "http", .host = "example.com"},
        {.name = "idna punycode",
         .input = "http://b\xC3\xBC"
                  "cher.de",
         .scheme = "http",
         .host = "xn--bcher-kva.de"},
        {.name = "idna maps upper-case non-ASCII",
         .input = "http://B\xC3\x9C"
                  "CHER.de/",
         .scheme = "http",
         .host = "xn--bcher-kva.de"},
        {.name = "percent-encoded domain",
         .input = "http://ex%41mple.com/",
         .scheme = "http",
         .host = "example.com"},
        {.name = "opaque host keeps case and escapes",
         .input = "fs://A%00b/x",
         .scheme = "fs",
         .host = "A%00b",
         .path = "/x"},
        {.name = "opaque host encodes non-ASCII",
         .input = "fs://b\xC3\xBC/x",
         .scheme = "fs",
         .host = "b%C3%BC",
         .path = "/x"},
        {.name = "ipv4 hex and shortened", .input = "http://0x7f.1/", .scheme = "http", .host = "127.0.0.1"},
        {.name = "ipv4 shortened", .input = "http://127.1/", .scheme = "http", .host = "127.0.0.1"},
        {.name = "ipv4 octal", .input = "http://0300.0250.0.1/", .scheme = "http", .host = "192.168.0.1"},
        {.name = "ipv4 one number",
         .input = "http://4294967295/",
         .scheme = "http",
         .host = "255.255.255.255"},
        {.name = "ipv4 two parts fill three bytes",
         .input = "http://1.2.65535/",
         .scheme = "http",
         .host = "1.2.255.255"},
        {.name = "ipv4 bare 0x", .input = "http://0x/", .scheme = "http", .host = "0.0.0.0"},
        {.name = "ipv4 trailing dot", .input = "http://1.2.3.4./", .scheme = "http", .host = "1.2.3.4"},
        {.name = "ipv4 upper-case hex",
         .input = "http://0X7F.0XA.0.1/",
         .scheme = "http",
         .host = "127.10.0.1"},
        {.name = "not ending in a number",
         .input = "http://1.2.3.0x1g/",
         .scheme = "http",
         .host = "1.2.3.0x1g"},
        {.name = "non-special numbers stay text",
         .input = "fs://0x7f.1/x",
         .scheme = "fs",
         .host = "0x7f.1",
         .path = "/x"},
        {.name = "ipv6 loopback", .input = "http://[::1]/", .scheme = "http", .host = "[::1]"},
        {.name = "ipv6 with port",
         .input = "http://[1:2::3]:8080/",
         .scheme = "http",
         .host = "[1:2::3]",
         .port = 8080},
        {.name = "ipv6 embedded ipv4",
         .input = "http://[::ffff:1.2.3.4]/",
         .scheme = "http",
         .host = "[::ffff:102:304]"},
        {.name = "ipv6 first longest zero run",
         .input = "http://[1:0:0:2:0:0:3:0]/",
         .scheme = "http",
         .host = "[1::2:0:0:3:0]"},
        {.name = "ipv6 longer later run",
         .input = "http://[1:0:2:0:0:0:3:4]/",
         .scheme = "http",
         .host = "[1:0:2::3:4]"},
        {.name = "ipv6 full form shortened",
         .input = "http://[0000:0:0:0:0:0:0:0001]/",
         .scheme = "http",
         .host = "[::1]"},
        {.name = "ipv6 single zero not compressed",
         .input = "http://[1:2:3:4:5:6:0:8]/",
         .scheme = "http",
         .host = "[1:2:3:4:5:6:0:8]"},
        {.name = "ipv6 upper case", .input = "http://[ABCD::EF]/", .scheme = "http", .host = "[abcd::ef]"},
        {.name = "ipv6 in non-special",
         .input = "fs://[::1]:9/x",
         .scheme = "fs",
         .host = "[::1]",
         .port = 9,
         .path = "/x"},
    };
    for (const auto& c : cases) expect_parsed(c);
}

// Each rejected input must give exactly the listed text. Input with no scheme, or with a scheme
// starting with a digit, counts as relative, and there is no base to resolve it against. A port
// above 65535 fails however many digits it has. In 09, the leading 0 makes the part octal, so 9 is
// refused. foo.1 ends in a number, so the whole host must be IPv4, and foo is not a number.
// Encoded bytes in a special host are judged after decoding, so %25, %00 and %FF fail.
TEST(UrlParseTest, Failures) {
    struct Case {
        const char* name;
        std::string input;
        std::string text;
    };
    const Case cases[] = {
        {"no scheme", "dir/x://y", "relative URL without a base"},
        {"separator alone", "://", "relative URL without a base"},
        {"empty", "", "relative URL without a base"},
        {"scheme starting with a digit", "1a://b", "relative URL without a base"},
        {"port too large", "http://a:65536/", "invalid port number"},
        {"port far too large", "http://a:99999999999999999999999/", "invalid port number"},
        {"port not a number", "fs://a:8x/", "invalid port number"},
        {"empty special host", "http:///", "empty host"},
        {"special scheme alone", "http://", "empty host"},
        {"empty host before port", "fs://:80/x", "empty host"},
        {"empty host after user info", "fs://u@/x", "empty host"},
        {"ipv4 part out of range", "http://256.0.0.1/", "invalid IPv4 address"},
        {"ipv4 inner part out of range", "http://1.256.1/", "invalid IPv4 address"},
        {"ipv4 number out of range", "http://4294967296/", "invalid IPv4 address"},
        {"ipv4 shortened last out of range", "http://1.2.65536/", "invalid IPv4 address"},
        {"ipv4 too many parts", "http://1.2.3.4.5/", "invalid IPv4 address"},
        {"ipv4 non-numeric part", "http://foo.1/", "invalid IPv4 address"},
        {"ipv4 bad octal", "http://1.2.3.09/", "invalid IPv4 address"},
        {"ipv4 empty inner part", "http://1..2/", "invalid IPv4 address"},
        {"ipv6 unclosed", "http://[::1/", "invalid IPv6 address"},
        {"ipv6 empty", "http://[]/", "invalid IPv6 address"},
        {"ipv6 two compressions", "http://[1::2::3]/", "invalid IPv6 address"},
        {"ipv6 triple colon", "http://[1:::2]/", "invalid IPv6 address"},
        {"ipv6 single leading colon", "http://[:1::2]/", "invalid IPv6 address"},
        {"ipv6 too many pieces", "http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"ipv6 too few pieces", "http://[1:2:3]/", "invalid IPv6 address"},
        {"ipv6 trailing colon", "http://[1::2:]/", "invalid IPv6 address"},
        {"ipv6 bad digit", "http://[g::1]/", "invalid IPv6 address"},
        {"ipv6 piece too long", "http://[12345::1]/", "invalid IPv6 address"},
        {"ipv6 embedded ipv4 too short", "http://[::1.2.3]/", "invalid IPv6 address"},
        {"ipv6 embedded ipv4 leading zero", "http://[::1.2.3.04]/", "invalid IPv6 address"},
        {"ipv6 embedded ipv4 out of range", "http://[::1.2.3.256]/", "invalid IPv6 address"},
        {"ipv6 embedded ipv4 too late", "http://[1:2:3:4:5:6:7:1.2.3.4]/", "invalid IPv6 address"},
        {"ipv6 in non-special", "fs://[::1/x", "invalid IPv6 address"},
        {"blank in special host", "http://a b/", "invalid domain character"},
        {"angle bracket in special host", "http://a<b/", "invalid domain character"},
        {"encoded NUL in special host", "http://a%00/", "invalid domain character"},
        {"encoded percent in special host", "http://a%25b/", "invalid domain character"},
        {"blank in opaque host", "fs://a b/x", "invalid domain character"},
        {"angle bracket in opaque host", "fs://a<b/x", "invalid domain character"},
        {"backslash in opaque host", "fs://a\\b/x", "invalid domain character"},
        {"caret in opaque host", "fs://a^b/x", "invalid domain character"},
        {"invalid UTF-8 in special host", "http://a%FF/", "invalid international domain name"},
        {"bad punycode", "http://xn--a/", "invalid international domain name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = parse_url(c.input);
        // The streamed path is built only when the assertion fails, which means a value came back,
        // so url-> has something to reach.
        ASSERT_FALSE(url.has_value()) << url->serialized_path();
        EXPECT_EQ(url.error().text(), c.text) << url.error().debug();
        // Parse errors stand alone and wrap no lower error.
        EXPECT_EQ(url.error().cause(), nullptr);
    }
}

}  // namespace
}  // namespace mirelo::url
