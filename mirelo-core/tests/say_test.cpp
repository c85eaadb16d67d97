/*
 * Tests say, which stores one message record as a JSON file named from its id and speaker. The
 * parameterized cases run against the memory and fs services through ServiceRoom, inspecting the
 * room by listing and reading its files. The other tests use ScriptedService to see writes
 * directly, make every name taken, and capture the exact string handed to storage. Together they
 * pin down the file name, the compact JSON, the time stamp, refused speakers, id order, the buffer
 * allocation, and the size limit checked before any write.
 */
#include <mirelo/room.hpp>

#include <algorithm>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mirelo/ids.hpp>
#include <mirelo/json.hpp>

#include "support/scripted_service.hpp"
#include "support/service_room.hpp"
#include "support/storage_run.hpp"

namespace mirelo {
namespace {

using testing::run;

// The same cases against the in-memory and the local service.
class SayTest : public ::testing::TestWithParam<const char*> {
protected:
    // gtest builds a fixture for each test, so each test gets its own room, made from the
    // parameter.
    SayTest() : m_room(GetParam()) {}

    const storage::Operator& op() const { return m_room.op(); }

    // Every file directly in the room: name and content.
    std::vector<std::pair<std::string, std::string>> files() const {
        std::vector<std::pair<std::string, std::string>> out;
        const storage::Listing entries = run(op().list("")).value();
        for (const auto& entry : entries) {
            // Directories and other entries that are not files are skipped.
            if (entry.mode != storage::EntryMode::File) continue;
            out.emplace_back(entry.path, run(op().read(entry.path)).value());
        }
        return out;
    }

private:
    testing::ServiceRoom m_room;
};

TEST_P(SayTest, StoresTheRecordUnderTheIdAndThePathSafeSpeaker) {
    const std::string letters100 = testing::letters(100, 'A');
    struct Case {
        const char* name;
        std::string speaker;
        std::string safe;
        std::string body;
    };
    // In the expected name the space, the dot and the two bytes of É are dropped, while letters,
    // digits and '_' stay. A 100-letter speaker is cut to its first 64.
    const Case cases[] = {
        {"two words", "Agent One", "AgentOne", "hi"},
        {"100 letters", letters100, letters100.substr(0, 64), "x"},
        {"letter outside ascii first", "\xc3\x89mile_2", "mile_2", "y"},
        {"dot between letters", "a.b", "ab", "z"},
        {"empty body", "alice", "alice", ""},
        {"body with escapes", "bob", "bob", "line 1\nline \"2\"\t\\ caf\xc3\xa9 \xf0\x9f\x8e\x89\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The room keeps earlier cases' files, so each case is judged by the one file it adds.
        const std::size_t before = files().size();
        const auto said = run(say(op(), c.speaker, c.body));
        ASSERT_TRUE(said.has_value()) << said.error().debug();
        const Message& record = *said;
        EXPECT_EQ(record.version, 1);
        EXPECT_EQ(record.speaker, c.speaker);
        EXPECT_EQ(record.body, c.body);
        EXPECT_EQ(record.id, id_text(*parse_after(record.id)));  // 36 lower-case characters of a v7 id

        const std::string name = record.id + "." + c.safe + ".json";
        const auto stored = files();
        ASSERT_EQ(stored.size(), before + 1);
        const auto it = std::ranges::find(stored, name, &std::pair<std::string, std::string>::first);
        ASSERT_NE(it, stored.end()) << name;
        // Exactly two dots show that neither the id nor the speaker part of the name holds one.
        EXPECT_EQ(std::ranges::count(name, '.'), 2);
        // Exactly the record's compact JSON: no line break before or after.
        EXPECT_EQ(it->second, message_to_json(record).value());
        EXPECT_TRUE(it->second.starts_with("{\"version\":1,"));
        EXPECT_TRUE(it->second.ends_with('}'));
    }
}

TEST_P(SayTest, TimeStampIsTheMomentOfSaying) {
    const Instant before = now();
    const auto said = run(say(op(), "alice", "hi"));
    const Instant after = now();
    ASSERT_TRUE(said.has_value());
    const std::string& at = said->created_at;
    // The length bounds allow a fractional-seconds part without fixing its width.
    EXPECT_GE(at.size(), 20u);
    EXPECT_LE(at.size(), 30u);
    // Lexical order of equal-length prefixes is time order here.
    EXPECT_GE(at.substr(0, 19), timestamp_text(before).substr(0, 19));
    EXPECT_LE(at.substr(0, 19), timestamp_text(after).substr(0, 19));
    EXPECT_EQ(at.back(), 'Z');
}

TEST_P(SayTest, RefusedSpeakersWriteNothing) {
    struct Case {
        const char* name;
        std::string speaker;
        bool empty;
    };
    // Only the empty string is EmptySpeaker. A non-empty speaker that keeps nothing usable for the
    // name is UnsafeSpeaker.
    const Case cases[] = {
        {"empty", "", true},
        {"one blank", " ", false},
        {"punctuation only", "?!./", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto said = run(say(op(), c.speaker, "body"));
        ASSERT_FALSE(said.has_value());
        EXPECT_EQ(said.error().is<MireloError::EmptySpeaker>(), c.empty);
        EXPECT_EQ(said.error().is<MireloError::UnsafeSpeaker>(), !c.empty);
    }
    // This is checked once after all cases: no refusal left a file.
    EXPECT_TRUE(files().empty());
}

TEST_P(SayTest, TwoSaysInOneProcessOrderByTheirIds) {
    const auto first = run(say(op(), "alice", "1"));
    const auto second = run(say(op(), "alice", "2"));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    // Ids compare in creation order even when both are made within one process.
    EXPECT_LT(*parse_after(first->id), *parse_after(second->id));
    EXPECT_EQ(files().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Services, SayTest, ::testing::Values("memory", "fs"));

TEST(SayTakenNameTest, FailsWithTheStorageRefusal) {
    auto service = std::make_shared<testing::ScriptedService>();
    // The scripted service now refuses each write, which reaches the caller as ConditionNotMatch
    // from "write".
    service->every_name_taken = true;
    const storage::Operator op(service);
    const auto said = run(say(op, "alice", "hi"));
    ASSERT_FALSE(said.has_value());
    const storage::StorageError* error = said.error().storage_error();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), storage::ErrorKind::ConditionNotMatch);
    EXPECT_EQ(error->operation(), "write");
    ASSERT_EQ(service->writes.size(), 1u);  // no retry under a second id
    EXPECT_TRUE(service->objects.empty());
}

// The size counted to refuse a record also sizes the buffer its text is written into. The
// service is handed that buffer: its capacity shows whether any step of the writing asked for
// more than the record takes and so moved the text to a second, larger allocation.
TEST(SayRecordBufferTest, TheTextIsWrittenIntoOneAllocationOfItsExactSize) {
    struct Case {
        const char* name;
        std::string body;
    };
    std::string escapes;
    while (escapes.size() < 100'000) escapes += "say \"hi\"\\\n\t\x01\x1f caf\xc3\xa9 ";
    // '\x02' has no short escape, so 50,000 of them write 300,000 bytes. The bodies ending in an
    // escape check that the last escape is counted at its full width.
    const Case cases[] = {
        {"short body", "hi"},
        {"large plain body", std::string(100'000, 'x')},
        {"large body dense with escapes", escapes},
        {"large body of six-byte escapes", std::string(50'000, '\x02')},
        {"ending in a two-byte escape", std::string(100'000, 'x') + "\n"},
        {"ending in a six-byte escape", std::string(100'000, 'x') + "\x7f\x1b"},
        {"empty body", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<testing::ScriptedService>();
        const storage::Operator op(service);
        const auto said = run(say(op, "alice", c.body));
        ASSERT_TRUE(said.has_value()) << said.error().debug();
        ASSERT_EQ(service->objects.size(), 1u);
        const std::string& stored = service->objects.begin()->second.value();
        // The stored text is exactly the size message_json_size computes for the record.
        EXPECT_EQ(stored.size(), message_json_size(*said));
        EXPECT_EQ(stored.capacity(), stored.size());
    }
}

// Only the record's JSON counts, not the body alone: a body just under the limit still makes a
// record above it, and escapes can make it several times the body. The size refused is the
// record's exact size.
TEST(SayRecordLimitTest, RecordsAboveTheLimitAreRefusedBeforeAnythingIsWritten) {
    auto service = std::make_shared<testing::ScriptedService>();
    const storage::Operator op(service);
    // Being 1024 bytes below the limit leaves room for the record's other fields, so this body is
    // accepted and written.
    const auto under = run(say(op, "alice", std::string(k_max_record_size - 1024, 'u')));
    ASSERT_TRUE(under.has_value()) << under.error().debug();
    ASSERT_EQ(service->writes.size(), 1u);

    struct Case {
        std::string name;
        std::string body;
        std::size_t escaped_body_size;
    };
    // Control bytes count six each, so k_max_record_size / 6 + 1 of them exceed the limit alone.
    // Quotes count two each, reaching exactly the limit before the other fields push it over.
    const Case cases[] = {
        {"plain body just under the limit", std::string(k_max_record_size - 64, 'o'), k_max_record_size - 64},
        {"control bytes written six bytes each", std::string(k_max_record_size / 6 + 1, '\0'),
         (k_max_record_size / 6 + 1) * 6},
        {"quotes written two bytes each", std::string(k_max_record_size / 2, '"'), k_max_record_size},
    };
    // Keys, punctuation and quotes (60), the id (36) and the speaker; the time stamp varies.
    constexpr std::size_t k_record_without_time = 60 + 36 + 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto said = run(say(op, "alice", c.body));
        ASSERT_FALSE(said.has_value());
        const storage::StorageError* error = said.error().storage_error();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), storage::ErrorKind::Unsupported);
        EXPECT_EQ(error->status(), storage::ErrorStatus::Permanent);
        // The refusal names "Operator::write", not the service's "write", and the write count
        // stays at one, so the limit is enforced before the service is called.
        EXPECT_EQ(error->operation(), "Operator::write");
        ASSERT_EQ(error->context().size(), 2u);
        EXPECT_EQ(error->context()[0], (std::pair<std::string, std::string>{"service", "scripted"}));
        EXPECT_EQ(error->context()[1].first, "path");
        EXPECT_THAT(error->context()[1].second, ::testing::MatchesRegex("[0-9a-f-]{36}\\.alice\\.json"));
        const std::string& message = error->message();
        // "record of " is 10 characters, so the size runs from offset 10 to the next space.
        const std::string size = message.substr(10, message.find(' ', 10) - 10);
        EXPECT_EQ(message, "record of " + size + " bytes is larger than the limit of 64 MiB");
        // Subtracting the fixed parts and the escaped body leaves the time stamp's length. It must
        // fall in the same 20–30 range the time stamp test checks, which shows the reported size
        // is exact.
        const std::size_t time_size = std::stoull(size) - k_record_without_time - c.escaped_body_size;
        EXPECT_GE(time_size, 20u);
        EXPECT_LE(time_size, 30u);
        // The count is still the single write accepted before the cases.
        EXPECT_EQ(service->writes.size(), 1u);
    }
}

}  // namespace
}  // namespace mirelo
