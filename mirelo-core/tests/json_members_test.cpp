/*
 * Checks read_json_string_members against a table of inputs. The reader returns an object's
 * members whose values are strings and checks but drops the rest. On failure it gives a text that
 * names the first problem with its line and column.
 */
#include "json_members.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace mirelo {
namespace {

// The answers of credential endpoints: string members kept, everything else checked and
// dropped, and every rule of the strict reader holding inside the strings.
TEST(JsonMembersTest, StringMembersByTheStrictRules) {
    // One input, with either the members it must yield or the exact failure text.
    struct Case {
        const char* name;
        std::string input;
        // The members read, or the failure's text.
        std::variant<JsonStringMembers, std::string> expected;
    };
    // Columns count bytes from 1 and point at the byte where the reader stops. In {"Token":"\q"}
    // the backslash is byte 11, and in the trailing-comma case column 14 is the closing brace
    // after the comma. A repeated key fails even when its values are not strings, and a surrogate
    // pair decodes to one four-byte UTF-8 sequence.
    const Case cases[] = {
        {"flat answer", R"({"AccessKeyId":"AK","SecretAccessKey":"s","Token":"t"})",
         JsonStringMembers{{"AccessKeyId", "AK"}, {"SecretAccessKey", "s"}, {"Token", "t"}}},
        {"escape checked inside a dropped value",
         " {\"Code\":\"Success\",\"n\":1.5e3,\"b\":true,\"z\":null,\"Nested\":{\"a\":[1,{\"x\":\"\\q\"}]}}\n",
         std::string("invalid escape at line 1 column 71")},
        {"other types dropped, nesting included",
         R"({"n":-1.5e3,"b":true,"z":null,"Nested":{"a":[1,{"x":"y"}]},"Token":"t"})",
         JsonStringMembers{{"Token", "t"}}},
        {"empty object", " { } ", JsonStringMembers{}},
        {"surrogate pair is one character", R"({"Token":"\ud83d\ude00"})",
         JsonStringMembers{{"Token", "\xF0\x9F\x98\x80"}}},
        {"escapes resolved in keys and values", R"({"\u0054oken":"a\/b\n\u00e9"})",
         JsonStringMembers{{"Token", "a/b\n\xC3\xA9"}}},
        {"unknown escape", R"({"Token":"\q"})", std::string("invalid escape at line 1 column 11")},
        {"raw tab", "{\"Token\":\"a\tb\"}",
         std::string("control character (\\u0009) found while parsing a string at line 1 column 12")},
        {"lone high surrogate", R"({"Token":"\ud83d"})",
         std::string("lone leading surrogate in hex escape at line 1 column 11")},
        {"invalid UTF-8", "{\"Token\":\"\xC3\x28\"}",
         std::string("invalid UTF-8 in string at line 1 column 11")},
        {"repeated key", R"({"AccessKeyId":"A","AccessKeyId":"B"})",
         std::string("duplicate field `AccessKeyId` at line 1 column 20")},
        {"repeated key of another type", R"({"n":1,"n":2})",
         std::string("duplicate field `n` at line 1 column 8")},
        {"trailing comma", R"({"Token":"t",})", std::string("trailing comma at line 1 column 14")},
        {"array", R"(["Token","t"])", std::string("expected an object at line 1 column 1")},
        {"empty", "", std::string("EOF while parsing a value at line 1 column 1")},
        {"second value", R"({"Token":"t"} {})", std::string("trailing characters at line 1 column 15")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_json_string_members(c.input);
        // A case that expects members must read without error, printing the failure text if it
        // does not, and must match those members.
        if (const auto* members = std::get_if<JsonStringMembers>(&c.expected)) {
            ASSERT_TRUE(read.has_value()) << read.error().text();
            EXPECT_EQ(*read, *members);
        } else {
            // A case that expects a text must fail, and only the failure's text is compared.
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().text(), std::get<std::string>(c.expected));
        }
    }
}

}  // namespace
}  // namespace mirelo
