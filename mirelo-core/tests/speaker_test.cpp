/*
 * Checks sanitize_speaker, which turns a speaker name into a form that is safe to use in a path.
 * The cases expect only ASCII letters, digits, '_' and '-' to be kept, with case unchanged and at
 * most 64 characters kept. The cases also expect empty input to fail with EmptySpeaker, and input
 * with nothing left after filtering to fail with UnsafeSpeaker.
 */
#include <mirelo/ids.hpp>

#include <gtest/gtest.h>

#include "support/service_room.hpp"

namespace mirelo {
namespace {

TEST(SanitizeSpeakerTest, KeepsPathSafeCharactersUpTo64) {
    const std::string letters100 = testing::letters(100);
    struct Case {
        const char* name;
        std::string speaker;
        std::string expected;
    };
    // The 64 limit is counted on kept characters: ten dropped dots leave 70 letters, which are cut
    // to 64, and 64 'a's followed by ".b" keep exactly the 64 'a's.
    const Case cases[] = {
        {"plain", "alice", "alice"},
        {"case kept", "Alice", "Alice"},
        {"every safe class", "Az09_-", "Az09_-"},
        {"dot dropped", "a.b", "ab"},
        {"parent directory", "../x", "x"},
        {"blank dropped", "Agent One", "AgentOne"},
        {"accents dropped", "Jos\xc3\xa9 \xc3\x81lvarez-2", "Joslvarez-2"},
        {"other script around safe", "\xe6\x97\xa5x\xe6\x9c\xac", "x"},
        {"100 letters", letters100, letters100.substr(0, 64)},
        {"ten dots then 70 letters", std::string(10, '.') + letters100.substr(0, 70),
         letters100.substr(0, 64)},
        {"limit counts kept characters", std::string(64, 'a') + ".b", std::string(64, 'a')},
        {"nul byte dropped", std::string("a\0b", 3), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto safe = sanitize_speaker(c.speaker);
        // ASSERT ends this case before a failed result is dereferenced, and debug() shows why it
        // was refused.
        ASSERT_TRUE(safe.has_value()) << safe.error().debug();
        EXPECT_EQ(*safe, c.expected);
    }
}

TEST(SanitizeSpeakerTest, RefusesEmptyAndUnsafeSpeakers) {
    struct Case {
        const char* name;
        std::string speaker;
        bool empty;
    };
    // Only a truly empty string is EmptySpeaker; a blank, punctuation or non-ASCII name is
    // non-empty but filters down to nothing, so it is UnsafeSpeaker.
    const Case cases[] = {
        {"empty", "", true},
        {"one blank", " ", false},
        {"punctuation", "../.!?", false},
        {"only accents", "\xc3\xa9\xc3\xa8", false},
        {"slashes", "//", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto safe = sanitize_speaker(c.speaker);
        ASSERT_FALSE(safe.has_value());
        // Both kinds are checked, so exactly one of the two must hold for each case.
        EXPECT_EQ(safe.error().is<MireloError::EmptySpeaker>(), c.empty);
        EXPECT_EQ(safe.error().is<MireloError::UnsafeSpeaker>(), !c.empty);
    }
}

TEST(SanitizeSpeakerTest, SpeakersDifferingInCaseStayApart) {
    // Both results are dereferenced unchecked, since the first test already shows plain letters
    // are accepted.
    EXPECT_NE(*sanitize_speaker("Alice"), *sanitize_speaker("alice"));
}

}  // namespace
}  // namespace mirelo
