/*
 * Tests how message file names are built and read back. message_file_name fills the
 * "<id>.<speaker>.json" pattern, and message_id_from_path turns a name back into its id only when
 * every part fits. The speaker part is judged byte by byte by is_path_safe, through a plain form
 * and an SSE2 form that must agree. The last tests check is_valid_stored_message against a given
 * id.
 */
#include <mirelo/ids.hpp>

#include <gtest/gtest.h>

#include "path_safe.hpp"
#include "support/block_edges.hpp"

namespace mirelo {
namespace {

constexpr std::string_view k_v7 = "017f22e2-79b0-7cc3-98c4-dc0c0c07398f";

// parse_id must accept k_v7, because the result is dereferenced without a check.
MessageId v7_id() { return *parse_id(k_v7); }

TEST(MessageFileNameTest, FillsTheTemplate) {
    // The id text is copied as given, followed by a dot, the speaker and .json.
    EXPECT_EQ(message_file_name(k_v7, "alice"), "017f22e2-79b0-7cc3-98c4-dc0c0c07398f.alice.json");
}

TEST(MessageIdFromPathTest, RecognisesMessageFileNames) {
    const std::string id(k_v7);
    struct Case {
        const char* name;
        std::string path;
    };
    // The id part may take any form parse_id reads, in either letter case, and trailing slashes
    // are ignored. The speaker may be from one to 200 characters of letters, digits, underscore
    // and hyphen.
    const Case cases[] = {
        {"template", message_file_name(id, "alice")},
        {"one-character speaker", id + ".a.json"},
        {"directory form", id + ".alice.json/"},
        {"several trailing slashes", id + ".alice.json///"},
        {"upper-case id", "017F22E2-79B0-7CC3-98C4-DC0C0C07398F.alice.json"},
        {"braced id", "{" + id + "}.alice.json"},
        {"32-digit id", "017f22e279b07cc398c4dc0c0c07398f.alice.json"},
        {"urn id", "urn:uuid:" + id + ".alice.json"},
        {"200-character speaker", id + "." + std::string(200, 'x') + ".json"},
        {"safe punctuation in speaker", id + ".a_b-C9.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_id_from_path(c.path), v7_id());
    }
}

TEST(MessageIdFromPathTest, RefusesEverythingElse) {
    const std::string id(k_v7);
    struct Case {
        const char* name;
        std::string path;
    };
    // The name must be the whole path and end in lower-case .json. It needs a non-empty speaker
    // with no dot or unsafe byte, and a readable version-7 id with no dot anywhere in it. The
    // last-but-one row has dots right after 32 and 36 characters, the lengths of the two unbraced
    // id forms, and is still refused.
    const Case cases[] = {
        {"empty path", ""},
        {"root", "/"},
        {"directory part", "room/" + id + ".alice.json"},
        {"leading slash", "/" + id + ".alice.json"},
        {"upper-case ending", id + ".alice.JSON"},
        {"missing speaker part", id + ".json"},
        {"second dot and ending", id + "..json"},
        {"dot in speaker", id + ".a.b.json"},
        {"blank in speaker", id + ".a b.json"},
        {"accent in speaker", id + ".\xc3\xa9.json"},
        {"no dot", id},
        {"other ending", id + ".alice.txt"},
        {"ending without dot", id + ".alicejson"},
        {"version 4", "017f22e2-79b0-4cc3-98c4-dc0c0c07398f.alice.json"},
        {"unreadable id", "017f22e2-79b0-7cc3-98c4-dc0c0c07398.alice.json"},
        {"blank before id", " " + id + ".alice.json"},
        {"dot in urn-less braces", "{" + id + ".alice.json"},
        {"empty id part", ".alice.json"},
        {"dot in place of a hyphen", "017f22e2.79b0-7cc3-98c4-dc0c0c07398f.alice.json"},
        {"dot inside the digits", "017f22e2-79b0-7cc3-98c4-dc0c0c07.98f.alice.json"},
        {"dot inside a braced id", "{017f22e2-79b0-7cc3-98c4-dc0c0c0739.f}.alice.json"},
        {"dot inside an urn id", "urn:uuid:017f22e2-79b0-7cc3-98c4-dc0c0c073.8f.alice.json"},
        {"dots after 32 and 36 characters", "017f22e279b07cc398c4dc0c0c07398f.ab.alice.json"},
        {"dot after the id and no ending", id + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_id_from_path(c.path), std::nullopt);
    }
}

// Every byte value, at the first, a middle and the last place of speaker parts around the
// lengths where a test of several bytes at once would change step.
TEST(MessageIdFromPathTest, JudgesEverySpeakerByteWhereverItStands) {
    const std::string id(k_v7);
    // The lengths sit on each side of 16 and 32, where a test of several bytes at once would
    // change step, and also reach past 64.
    for (const std::size_t length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 70u}) {
        for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string speaker(length, 'a');
                speaker[at] = static_cast<char>(byte);
                SCOPED_TRACE("length " + std::to_string(length) + ", byte " + std::to_string(byte) + " at " +
                             std::to_string(at));
                // Every other speaker byte is 'a', which is accepted, so the name must be accepted
                // exactly when the changed byte is path-safe. With the refused dot case above,
                // this means '.' must test as unsafe.
                EXPECT_EQ(message_id_from_path(id + "." + speaker + ".json").has_value(),
                          is_path_safe(static_cast<char>(byte)));
            }
        }
    }
}

// The SSE2 test of a speaker part against the plain one: every byte value at each edge of the
// blocks, in parts of every length up to past four blocks. Bytes that are not path-safe stand
// before and after the part: the SSE2 form reads back over those before it, and must not count
// them.
TEST(PathSafePartTest, TheSse2FormMatchesThePlainOne) {
    // 33 dots on each side, more than two 16-byte blocks, and none of them path-safe.
    const std::string outside(33, '.');
    for (std::size_t length = 0; length <= testing::k_longest_run; ++length) {
        const std::string part(length, 'a');
        for (const std::size_t place : testing::block_edges(length)) {
            for (int byte = 0; byte < 256; ++byte) {
                SCOPED_TRACE("length " + std::to_string(length) + ", byte " + std::to_string(byte) + " at " +
                             std::to_string(place));
                std::string path = outside + part + outside;
                path[outside.size() + place] = static_cast<char>(byte);
                const std::size_t begin = outside.size();
                const bool plain = path_safe_part_plain(path, begin, begin + length);
                ASSERT_EQ(plain, is_path_safe(static_cast<char>(byte)));
#if defined(__SSE2__)
                ASSERT_EQ(path_safe_part_sse2(path, begin, begin + length), plain);
#endif
            }
        }
        // Here the part ends where the string ends, so each form must accept a part with nothing
        // after it. For length 0, an empty part counts as safe.
        ASSERT_TRUE(path_safe_part_plain(outside + part, outside.size(), outside.size() + length));
#if defined(__SSE2__)
        ASSERT_TRUE(path_safe_part_sse2(outside + part, outside.size(), outside.size() + length));
#endif
    }
}

// The record's first field must be 1, and its id text must parse, in any form parse_id reads, to
// the given id. The speaker and the later fields play no part in these rows.
TEST(IsValidStoredMessageTest, ComparesVersionAndIdBytesOnly) {
    const std::string id(k_v7);
    struct Case {
        const char* name;
        Message record;
        bool expected;
    };
    const Case cases[] = {
        {"matching", {1, id, "alice", "2022-02-22T14:22:22Z", "hi"}, true},
        {"version 2", {2, id, "alice", "", ""}, false},
        {"version 0", {0, id, "alice", "", ""}, false},
        {"upper-case id", {1, "017F22E2-79B0-7CC3-98C4-DC0C0C07398F", "alice", "", ""}, true},
        {"32-digit id", {1, "017f22e279b07cc398c4dc0c0c07398f", "alice", "", ""}, true},
        {"urn id", {1, "urn:uuid:" + id, "alice", "", ""}, true},
        {"another message's id", {1, "017f22e2-79b0-7cc3-98c4-dc0c0c073990", "alice", "", ""}, false},
        {"speaker differs from the file name", {1, id, "bob, not alice", "", ""}, true},
        {"unreadable id", {1, id + " ", "alice", "", ""}, false},
        {"empty id", {1, "", "alice", "", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_stored_message(c.record, v7_id()), c.expected);
    }
}

TEST(IsValidStoredMessageTest, RefusesAFileIdOfAnotherVersion) {
    const std::string v4 = "017f22e2-79b0-4cc3-98c4-dc0c0c07398f";
    // parse_id reads the version-4 text, so the refusal comes from is_valid_stored_message itself,
    // even though the record's id matches the given id byte for byte.
    EXPECT_FALSE(is_valid_stored_message({1, v4, "alice", "", ""}, *parse_id(v4)));
}

}  // namespace
}  // namespace mirelo
