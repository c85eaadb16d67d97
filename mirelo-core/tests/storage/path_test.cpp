/*
 * Checks normalize_path, which turns a given path into the form the operator hands to services.
 */
#include <mirelo/storage/operator.hpp>

#include <gtest/gtest.h>

namespace mirelo::storage {
namespace {

TEST(NormalizePathTest, TrimsSlashesAndSegments) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Whitespace is trimmed from the ends before slashes are handled, so ' /a/ ' becomes 'a/'.
    // Whitespace inside a segment, even a segment made only of a space, is part of a name. Any
    // path that ends up empty becomes the root '/'. Invalid UTF-8 passes through unchanged.
    const Case cases[] = {
        {"empty is the root", "", "/"},
        {"slash is the root", "/", "/"},
        {"only slashes", "///", "/"},
        {"only white space", " \t\n ", "/"},
        {"plain name unchanged", "a.b.json", "a.b.json"},
        {"leading slashes dropped", "//a/b", "a/b"},
        {"empty segments dropped", "a//b///c", "a/b/c"},
        {"one trailing slash kept", "a/b//", "a/b/"},
        {"ascii white space trimmed", " \t a/b \r\n", "a/b"},
        {"inner white space kept", "a b/c d", "a b/c d"},
        {"unicode white space trimmed",
         "\xE3\x80\x80\xC2\xA0"
         "a"
         "\xE2\x80\xA8\xE2\x80\x8A\xC2\x85",
         "a"},
        {"white space before a slash trimmed first", " /a/ ", "a/"},
        {"white space inside a segment is a name", "a/ /b", "a/ /b"},
        {"non-space unicode kept",
         "\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},
        {"invalid UTF-8 kept", "\xFF/a", "\xFF/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_path(c.input), c.expected);
    }
}

}  // namespace
}  // namespace mirelo::storage
