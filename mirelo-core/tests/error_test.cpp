#include <mirelo/error.hpp>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(MireloErrorTest, TextsAndCausesOfTheOwnVariants) {
    struct Case {
        const char* name;
        MireloError error;
        std::string text;
        std::string debug;
    };
    const Case cases[] = {
        {"empty speaker", MireloError::empty_speaker(), "speaker must not be empty", "EmptySpeaker"},
        {"unsafe speaker", MireloError::unsafe_speaker(),
         "speaker must contain at least one path-safe character: A-Z, a-z, 0-9, '_' or '-'", "UnsafeSpeaker"},
        {"invalid id, empty", MireloError::invalid_message_id(""), "message id must be a UUIDv7: ",
         "InvalidMessageId(\"\")"},
        {"invalid id, kept unchanged", MireloError::invalid_message_id(" a \"b\"\nc"),
         "message id must be a UUIDv7:  a \"b\"\nc", "InvalidMessageId(\" a \\\"b\\\"\\nc\")"},
        {"missing body", MireloError::missing_message_body(),
         "message body is required; pass positional text, --body/-b, --file/-f, or --stdin", "MissingMessageBody"},
        {"duplicate stdin", MireloError::duplicate_stdin_body(), "message body can read stdin only once",
         "DuplicateStdinBody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.debug(), c.debug);
        EXPECT_EQ(c.error.cause(), nullptr);
    }
}

}  // namespace
}  // namespace mirelo
