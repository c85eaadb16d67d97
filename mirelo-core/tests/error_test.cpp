/*
 * Checks the user text, debug form and cause of MireloError. Its own variants have no cause and
 * give fixed texts. A refused message id appears in display form in the text, while the variant
 * keeps the raw value. The storage and JSON wrappers give a fixed text of their own and a debug
 * form that embeds the wrapped error's debug form. Each wrapper yields the wrapped error as its
 * one cause, and the storage wrapper also exposes it through storage_error().
 */
#include <mirelo/error.hpp>

#include <gtest/gtest.h>

#include <mirelo/json.hpp>
#include <mirelo/storage/error.hpp>

namespace mirelo {
namespace {

// Text is what a user reads; debug names the variant. For an invalid id, debug quotes the value
// with escaped quotes and \n, while the text keeps blanks and quotes as they are and writes the
// line feed as \x0a.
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
        {"invalid id, empty", MireloError::invalid_message_id(""),
         "message id must be a UUIDv7: ", "InvalidMessageId(\"\")"},
        {"invalid id, blanks and quotes kept, line feed as a code",
         MireloError::invalid_message_id(" a \"b\"\nc"), "message id must be a UUIDv7:  a \"b\"\\x0ac",
         "InvalidMessageId(\" a \\\"b\\\"\\nc\")"},
        {"missing body", MireloError::missing_message_body(),
         "message body is required; pass positional text, --body/-b, --file/-f, or --stdin",
         "MissingMessageBody"},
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

// The text shows the refused value in display form; callers that read the value get it as given.
TEST(MireloErrorTest, AnInvalidIdKeepsTheValueAsGiven) {
    // The value mixes a C0 control, a two-byte C1 control, a byte that starts no UTF-8 sequence,
    // and a tab, so the text must carry all four kinds of code.
    const std::string value = "\x1b[2J\xc2\x9b\xff\t";
    const MireloError error = MireloError::invalid_message_id(value);
    EXPECT_EQ(error.text(), "message id must be a UUIDv7: \\x1b[2J\\x9b\\xff\\x09");
    ASSERT_TRUE(error.is<MireloError::InvalidMessageId>());
    // The variant holds the raw string; the display form is applied only when text() is built.
    EXPECT_EQ(std::get<MireloError::InvalidMessageId>(error.variant()).value, value);
}

// The wrappers show a fixed text of their own; the wrapped error is reached only as the one
// direct cause, unchanged.
TEST(MireloErrorTest, WrappersGiveTheWrappedErrorAsTheirOnlyCause) {
    // with_operation adds the operation to the storage error, so comparing cause_text checks that
    // the wrapper passes along the full wrapped text and not just its kind and message.
    const storage::StorageError storage_error =
        storage::StorageError(storage::ErrorKind::NotFound, "entity not found").with_operation("stat");
    const JsonError json_error("trailing characters", 2, 1);
    struct Case {
        const char* name;
        MireloError error;
        std::string text;
        std::string cause_text;
        std::string debug;
    };
    const Case cases[] = {
        {"storage", MireloError(storage_error), "Storage operation failed", storage_error.text(),
         "Storage(" + storage_error.debug() + ")"},
        {"json", MireloError(json_error), "JSON operation failed", json_error.text(),
         "Json(" + json_error.debug() + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.debug(), c.debug);
        // The cause's text equals the wrapped error's, and the cause has no cause of its own, so
        // the chain is exactly one link deep.
        const ChainedError* cause = c.error.cause();
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->text(), c.cause_text);
        EXPECT_EQ(cause->cause(), nullptr);
    }
    // storage_error() reaches the wrapped storage error with its kind intact; for a JSON wrapper
    // it is null.
    const MireloError wrapped(storage_error);
    ASSERT_NE(wrapped.storage_error(), nullptr);
    EXPECT_EQ(wrapped.storage_error()->kind(), storage::ErrorKind::NotFound);
    EXPECT_EQ(MireloError(json_error).storage_error(), nullptr);
}

}  // namespace
}  // namespace mirelo
