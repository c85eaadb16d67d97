/*
 * Checks parse_room_uri, which splits a room URI into a lower-cased scheme, an optional host, an
 * optional root and an options map. Unparsable text becomes a ConfigInvalid error whose cause
 * carries the parser's message.
 */
#include <mirelo/storage/uri.hpp>

#include <gtest/gtest.h>

namespace mirelo::storage {
namespace {

TEST(ParseRoomUriTest, SchemeHostRootAndOptions) {
    struct Case {
        const char* name;
        std::string input;
        std::string scheme;
        std::optional<std::string> host;
        std::optional<std::string> root;
        std::map<std::string, std::string> options;
    };
    // A port is dropped from the host, and 'localhost' under file counts as no host. The root
    // loses every leading and trailing slash, even ones made by decoding '%2F', but keeps inner
    // empty segments. It is percent-decoded with '+' kept as a plus, and its dot segments are
    // resolved. Options are form-decoded, so '+' becomes a space. Keys are lower-cased while
    // values keep their case, and a later duplicate replaces an earlier one. Invalid UTF-8 in the
    // root or the options becomes the replacement character.
    const Case cases[] = {
        {"bucket, prefix and case-insensitive key",
         "s3://bucket/a/b/?Region=eu-west-1",
         "s3",
         "bucket",
         "a/b",
         {{"region", "eu-west-1"}}},
        {"no path", "a://b", "a", "b", std::nullopt, {}},
        {"memory with a host only", "memory://anything", "memory", "anything", std::nullopt, {}},
        {"upper-case scheme, empty host", "FS:///tmp/r", "fs", std::nullopt, "tmp/r", {}},
        {"host without port", "fs://h:1234/x", "fs", "h", "x", {}},
        {"ipv6 host keeps brackets", "s3://[::1]:9000/x", "s3", "[::1]", "x", {}},
        {"special host mapped", "file://LOCAL.Example/tmp", "file", "local.example", "tmp", {}},
        {"file localhost is no host", "file://localhost/tmp/r", "file", std::nullopt, "tmp/r", {}},
        {"root only slashes", "fs:///", "fs", std::nullopt, std::nullopt, {}},
        {"every leading and trailing slash trimmed", "fs:////a//b//", "fs", std::nullopt, "a//b", {}},
        {"root decoded", "fs:///a%20b/c+d/%2Fe%2F", "fs", std::nullopt, "a b/c+d//e", {}},
        {"invalid UTF-8 in root replaced",
         "fs:///x%FF%E2%82y",
         "fs",
         std::nullopt,
         "x\xEF\xBF\xBD\xEF\xBF\xBDy",
         {}},
        {"non-ASCII root", "fs:///caf\xC3\xA9", "fs", std::nullopt, "caf\xC3\xA9", {}},
        {"dot segments resolved", "fs:///a/../b/./c", "fs", std::nullopt, "b/c", {}},
        {"form decoding of options",
         "fs:///x?Root=a+b%2Fc&atomic_write_dir=%2Ftmp%2Fw",
         "fs",
         std::nullopt,
         "x",
         {{"root", "a b/c"}, {"atomic_write_dir", "/tmp/w"}}},
        {"later duplicate wins across case",
         "fs:///x?root=a&ROOT=b&Root=c",
         "fs",
         std::nullopt,
         "x",
         {{"root", "c"}}},
        {"values keep their case",
         "s3://b?Endpoint=HTTP://Host:9000",
         "s3",
         "b",
         std::nullopt,
         {{"endpoint", "HTTP://Host:9000"}}},
        {"empty pieces, bare keys, empty names",
         "fs:///x?&&flag&=v&k=",
         "fs",
         std::nullopt,
         "x",
         {{"flag", ""}, {"", "v"}, {"k", ""}}},
        {"query percent escapes and invalid UTF-8",
         "fs:///x?k%41=%e2%82%ac%FF",
         "fs",
         std::nullopt,
         "x",
         {{"ka", "\xE2\x82\xAC\xEF\xBF\xBD"}}},
        {"fragment is no option", "fs:///x?a=1#b=2", "fs", std::nullopt, "x", {{"a", "1"}}},
    };
    // The host and the root are compared as optionals, so an absent value differs from an empty
    // string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto uri = parse_room_uri(c.input);
        ASSERT_TRUE(uri.has_value()) << uri.error().text();
        EXPECT_EQ(uri->scheme, c.scheme);
        EXPECT_EQ(uri->host, c.host);
        EXPECT_EQ(uri->root, c.root);
        EXPECT_EQ(uri->options, c.options);
    }
}

// The error's operation is blank and its context empty. The parser's message sits in a cause with
// no further cause, and text() appends it after ', source: '.
TEST(ParseRoomUriTest, UnparsableTextIsConfigInvalidWithTheParserMessageAsSource) {
    struct Case {
        const char* name;
        std::string input;
        std::string source;
    };
    // Rejections come from the URL parser itself: file URLs allow no port, hosts allow no space,
    // and IPv4 octets must stay below 256.
    const Case cases[] = {
        {"no scheme before the separator", "dir/x://y", "relative URL without a base"},
        {"separator alone", "://", "relative URL without a base"},
        {"port out of range", "s3://b:65536/x", "invalid port number"},
        {"empty host before a port", "fs://:1/x", "empty host"},
        {"file URLs have no port", "file://h:1/x", "invalid domain character"},
        {"forbidden host character", "fs://a b/x", "invalid domain character"},
        {"bad ipv4", "file://256.0.0.1/x", "invalid IPv4 address"},
        {"bad ipv6", "fs://[::g]/x", "invalid IPv6 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto uri = parse_room_uri(c.input);
        ASSERT_FALSE(uri.has_value());
        const auto& error = uri.error();
        EXPECT_EQ(error.kind(), ErrorKind::ConfigInvalid);
        EXPECT_EQ(error.operation(), "");
        EXPECT_TRUE(error.context().empty());
        ASSERT_NE(error.cause(), nullptr);
        EXPECT_EQ(error.cause()->text(), c.source);
        EXPECT_EQ(error.cause()->cause(), nullptr);
        EXPECT_EQ(error.text(), "ConfigInvalid (permanent) at  => failed to parse uri, source: " + c.source);
    }
}

}  // namespace
}  // namespace mirelo::storage
