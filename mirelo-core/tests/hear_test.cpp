/*
 * Exercises hear. It lists a room, keeps entries named as message files, and reads those whose id
 * is past an optional bound. It returns the parsed records of speakers other than the listener,
 * sorted stably by file id. A parameterized suite runs shared cases against the in-memory and
 * local services. A scripted service fixes listing order, per-path read results and announced
 * sizes while recording what was read. A local suite uses a real directory for permissions, FIFOs,
 * sparse files and a removed room.
 */
#include <mirelo/room.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include <mirelo/storage/fs.hpp>

#include "support/room_records.hpp"
#include "support/scripted_service.hpp"
#include "support/service_room.hpp"
#include "support/storage_fork.hpp"
#include "support/storage_run.hpp"
#include "support/temp_dir.hpp"

namespace mirelo {
namespace {

using testing::file_name_of;
using testing::json_of;
using testing::nth_id;
using testing::record_of;
using testing::run;
using Heard = std::expected<std::vector<HeardMessage>, MireloError>;

// value() throws on a failed hear, so a test that expects success fails here instead of comparing
// bodies; tests that expect errors check has_value first.
std::vector<std::string> bodies_of(const Heard& heard) {
    std::vector<std::string> out;
    for (const auto& h : heard.value()) out.push_back(h.record.body);
    return out;
}

// The same cases against the in-memory and the local service.
class HearTest : public ::testing::TestWithParam<const char*> {
protected:
    // GetParam names the service the room is built on, "memory" or "fs", as listed in the
    // instantiation below.
    HearTest() : m_room(GetParam()) {}

    // Writes raw bytes under any path, which lets cases store names and contents that hear must
    // skip. A failed write fails the test and names the path.
    void put(const std::string& path, std::string bytes) const {
        ASSERT_TRUE(run(m_room.op().write_if_absent(path, std::move(bytes))).has_value()) << path;
    }
    // Stores a record under the file name its own id and speaker give, as a regular message would
    // be stored.
    void put(const Message& record) const { put(file_name_of(record), json_of(record)); }

    // after is passed straight to hear as its bound; nullopt means no bound.
    Heard hear_as(std::string_view listener, std::optional<MessageId> after = std::nullopt) const {
        return run(hear(m_room.op(), listener, after));
    }

private:
    testing::ServiceRoom m_room;
};

// The empty listener is refused with EmptySpeaker even though the room holds a message it could
// hear.
TEST_P(HearTest, EmptyListenerIsRefused) {
    put(record_of(nth_id(1), "alice"));
    const Heard heard = hear_as("");
    ASSERT_FALSE(heard.has_value());
    EXPECT_TRUE(heard.error().is<MireloError::EmptySpeaker>());
}

// Every entry misses the message name pattern in one way: no speaker part, an upper-case
// extension, an empty speaker, a version 4 id, or a path in a subdirectory. Valid contents alone
// never make an entry a message.
TEST_P(HearTest, EmptyRoomsAndForeignEntriesGiveNothing) {
    EXPECT_EQ(bodies_of(hear_as("bob")), std::vector<std::string>{});
    const std::string id = id_text(nth_id(1));
    const std::string valid = json_of(record_of(nth_id(1), "alice"));
    put("notes.txt", valid);
    put(id + ".json", valid);
    put(id + ".alice.JSON", valid);
    put(id + "..json", valid);
    put("017f22e2-79b0-4cc3-98c4-dc0c0c07398f.alice.json", valid);  // version 4
    put("sub/" + id + ".alice.json", valid);
    EXPECT_EQ(bodies_of(hear_as("bob")), std::vector<std::string>{});
}

// The listener matches a record's speaker only byte for byte, with no case folding or trimming. So
// "Alice" hears "alice" and "Alice ". A single-blank listener drops only the record whose speaker
// is one blank, stored under the file speaker "blank".
TEST_P(HearTest, DropsTheListenersOwnMessagesByExactBytes) {
    put(record_of(nth_id(1), "Alice", "own"));
    put(record_of(nth_id(2), "alice", "other case"));
    put(record_of(nth_id(3), "Alice ", "trailing blank"));
    put(message_file_name(id_text(nth_id(4)), "blank"), json_of(record_of(nth_id(4), " ", "one blank")));
    EXPECT_EQ(bodies_of(hear_as("Alice")),
              (std::vector<std::string>{"other case", "trailing blank", "one blank"}));
    EXPECT_EQ(bodies_of(hear_as(" ")), (std::vector<std::string>{"own", "other case", "trailing blank"}));
}

// The record's speaker "Agent One" differs from the speaker in its file name. hear compares
// against the record, so the listener "AgentOne" hears it and "Agent One" does not.
TEST_P(HearTest, ComparesTheRecordsSpeakerNotTheFileName) {
    // Stored under "AgentOne", as say would store it.
    put(record_of(nth_id(1), "Agent One", "reduced"));
    EXPECT_EQ(bodies_of(hear_as("AgentOne")), std::vector<std::string>{"reduced"});
    EXPECT_EQ(bodies_of(hear_as("Agent One")), std::vector<std::string>{});
}

// Only ids strictly greater than after are heard. The bound's own record is dropped, a bound past
// every id gives nothing, and nth_id(0), below all of them, gives all three.
TEST_P(HearTest, AfterIsAStrictBound) {
    for (std::uint64_t n = 1; n <= 3; ++n) put(record_of(nth_id(n), "alice", std::to_string(n)));
    EXPECT_EQ(bodies_of(hear_as("bob", nth_id(2))), std::vector<std::string>{"3"});
    EXPECT_EQ(bodies_of(hear_as("bob", nth_id(3))), std::vector<std::string>{});
    EXPECT_EQ(bodies_of(hear_as("bob", nth_id(99))), std::vector<std::string>{});
    EXPECT_EQ(bodies_of(hear_as("bob", nth_id(0))), (std::vector<std::string>{"1", "2", "3"}));
}

// Seven files carry valid message names, but their contents fail to be that record: empty,
// truncated, trailing non-blank text, a value that is not a message, missing fields, version 2, or
// an id other than the name's. None is heard. Trailing whitespace after the object is accepted.
TEST_P(HearTest, SkipsEveryContentThatIsNotItsRecord) {
    const auto bad = [](std::uint64_t n) { return record_of(nth_id(n), "alice"); };
    struct Case {
        const char* name;
        Message named_as;  // gives the file name
        std::string content;
    };
    // These start as valid records and change one field, so each fails a single check.
    Message version2 = bad(6);
    version2.version = 2;
    Message other_id = bad(7);
    other_id.id = id_text(nth_id(70));
    const std::string complete = json_of(bad(3));
    const Case cases[] = {
        {"empty file", bad(1), ""},
        {"truncated object", bad(2), json_of(bad(2)).substr(0, 30)},
        {"followed by more than whitespace", bad(3), complete + "x"},
        {"a value that is not a message", bad(4), "[1,2]"},
        {"object missing fields", bad(5), "{\"version\":1}"},
        {"version 2", version2, json_of(version2)},
        {"another id", bad(7), json_of(other_id)},
    };
    for (const auto& c : cases) put(file_name_of(c.named_as), c.content);
    Message upper = record_of(nth_id(8), "alice", "upper-case id text");
    const std::string name = file_name_of(upper);
    // Upper-cases the id only in the content. The file name keeps the lower-case form computed
    // before, and the record is still heard.
    std::ranges::transform(upper.id, upper.id.begin(),
                           [](char ch) { return static_cast<char>(std::toupper(ch)); });
    put(name, json_of(upper));
    put(file_name_of(bad(9)), json_of(bad(9)) + " \n\t");
    // The two accepted files come out in id order, 8 before 9; the body of 9 is the one record_of
    // gives when none is passed.
    EXPECT_EQ(bodies_of(hear_as("bob")), (std::vector<std::string>{"upper-case id text", "hello"}));
}

// A directory carrying a message name is not read as a message; only the real file beside it is
// heard.
TEST_P(HearTest, DirectoryNamedLikeAMessageIsSkipped) {
    const Message record = record_of(nth_id(1), "alice");
    put(file_name_of(record) + "/inner.json", json_of(record));
    put(record_of(nth_id(2), "alice", "real"));
    EXPECT_EQ(bodies_of(hear_as("bob")), std::vector<std::string>{"real"});
}

// There is no deduplication by id. The same record stored again under another speaker's name is
// heard once per file, both times with the same file id.
TEST_P(HearTest, OneRecordUnderTwoNamesIsHeardTwice) {
    const Message record = record_of(nth_id(1), "alice", "twice");
    put(file_name_of(record), json_of(record));
    put(message_file_name(record.id, "other"), json_of(record));
    const Heard heard = hear_as("bob");
    ASSERT_EQ(heard->size(), 2u);
    EXPECT_EQ((*heard)[0].file_id, (*heard)[1].file_id);
}

// Writing from 25 down to 1 means any order kept from writing would fail; bodies and file ids must
// both come out ascending from 1.
TEST_P(HearTest, ReturnsRecordsInIdOrder) {
    for (std::uint64_t n = 25; n >= 1; --n) put(record_of(nth_id(n), "alice", std::to_string(n)));
    const Heard heard = hear_as("bob");
    ASSERT_EQ(heard->size(), 25u);
    for (std::size_t i = 0; i < heard->size(); ++i) {
        EXPECT_EQ((*heard)[i].record.body, std::to_string(i + 1));
        EXPECT_EQ((*heard)[i].file_id, nth_id(i + 1));
    }
}

// Each HearTest case runs once per value, and that value becomes GetParam in the fixture.
INSTANTIATE_TEST_SUITE_P(Services, HearTest, ::testing::Values("memory", "fs"));

// A room whose listing order and read results the test sets.
class ScriptedHearTest : public ::testing::Test {
protected:
    // The operator shares the scripted service, so changes made to m_service after construction,
    // such as a new listing, reach later hears.
    ScriptedHearTest() : m_service(std::make_shared<testing::ScriptedService>()), m_op(m_service) {}

    // Lists path as a file and sets what reading it returns, which may be an error;
    // insert_or_assign replaces an earlier outcome for the same path.
    void add(const std::string& path, storage::Result<std::string> content) {
        m_service->listing->add(path, storage::EntryMode::File);
        m_service->objects.insert_or_assign(path, std::move(content));
    }
    void add(const Message& record) { add(file_name_of(record), json_of(record)); }

    Heard hear_as(std::string_view listener, std::optional<MessageId> after = std::nullopt) const {
        return run(hear(m_op, listener, after));
    }

    std::shared_ptr<testing::ScriptedService> m_service;
    storage::Operator m_op;
};

// The expected bodies are the listed numbers sorted, so the order must come from sorting by id,
// not from the listing. The listing is reset for each case; objects from earlier cases stay stored
// but unlisted, so they are never heard.
TEST_F(ScriptedHearTest, SortsStablyByFileId) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> listed;
    };
    const Case cases[] = {
        {"none", {}},
        {"one", {7}},
        {"three descending", {3, 2, 1}},
        {"twenty-five descending",
         [] {
             std::vector<std::uint64_t> v;
             for (std::uint64_t n = 25; n >= 1; --n) v.push_back(n);
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service->listing = storage::Listing{};
        for (auto n : c.listed) add(record_of(nth_id(n), "alice", std::to_string(n)));
        std::vector<std::string> expected;
        auto sorted = c.listed;
        std::ranges::sort(sorted);
        for (auto n : sorted) expected.push_back(std::to_string(n));
        EXPECT_EQ(bodies_of(hear_as("bob")), expected);
    }
}

// Two records share id 5. A stable sort keeps "zed" before "amy" as listed, and ids 4 and 6 place
// the pair in the middle.
TEST_F(ScriptedHearTest, EqualIdsKeepTheListingOrder) {
    Message first = record_of(nth_id(5), "zed", "listed first");
    Message second = record_of(nth_id(5), "amy", "listed second");
    add(record_of(nth_id(6), "bo", "later"));
    add(first);
    add(record_of(nth_id(4), "bo", "earlier"));
    add(second);
    EXPECT_EQ(bodies_of(hear_as("bob")),
              (std::vector<std::string>{"earlier", "listed first", "listed second", "later"}));
}

// Neither the non-message name nor the root entry, whose read would fail, is read, and names at or
// before the bound are skipped without reading. So reads holds exactly ids 3 and 4.
TEST_F(ScriptedHearTest, ReadsOnlyMessageNamesPastTheBound) {
    add("notes.txt", "x");
    add("/",
        std::unexpected(storage::StorageError(storage::ErrorKind::IsADirectory, "read path is a directory")));
    for (std::uint64_t n = 1; n <= 4; ++n) add(record_of(nth_id(n), "alice", std::to_string(n)));
    const Heard heard = hear_as("bob", nth_id(2));
    EXPECT_EQ(bodies_of(heard), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(m_service->reads, (std::vector<std::string>{file_name_of(record_of(nth_id(3), "alice")),
                                                          file_name_of(record_of(nth_id(4), "alice"))}));
}

// What a hear keeps grows with the records it hears, not with the listing: five million names
// before the bound once made it reserve room for five million records at the first one heard.
TEST_F(ScriptedHearTest, KeepsRoomForTheRecordsHeardNotForTheListing) {
    struct Case {
        const char* name;
        std::uint64_t before_bound;  // names listed first, all before the bound
        std::uint64_t own;           // the listener's records past the bound
        std::uint64_t heard;         // others' records past the bound, listed first
    };
    const Case cases[] = {
        {"five million names before the bound, one heard", 5'000'000, 0, 1},
        {"a thousand of the listener's own, one heard", 0, 1000, 1},
        {"a hundred thousand before the bound, five heard", 100'000, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service->listing = storage::Listing{};
        m_service->listing_once = true;
        // Records to hear take the ids just past before_bound, with the listener's own after them,
        // so every earlier name lies at or below the bound.
        std::uint64_t n = c.before_bound;
        for (std::uint64_t i = 0; i < c.heard; ++i) add(record_of(nth_id(++n), "alice"));
        for (std::uint64_t i = 0; i < c.own; ++i) add(record_of(nth_id(++n), "bob"));
        // A thousand names before the bound, listed over and over: names are what the listing
        // is made of, and making millions of them would be most of this test's time.
        std::vector<std::string> earlier;
        for (n = 1; n <= std::min<std::uint64_t>(c.before_bound, 1000); ++n) {
            earlier.push_back(message_file_name(id_text(nth_id(n)), "alice"));
        }
        // Repeats the earlier names in a cycle until before_bound entries are listed. With
        // before_bound 0 the loop does not run, so the empty earlier list is never indexed.
        for (n = 0; n < c.before_bound; ++n) {
            m_service->listing->add(earlier[n % earlier.size()], storage::EntryMode::File);
        }
        // The bound is the last earlier id, so every repeated name is skipped. With before_bound 0
        // the bound is nth_id(0), below every record.
        const Heard heard = hear_as("bob", nth_id(c.before_bound));
        ASSERT_TRUE(heard.has_value()) << heard.error().debug();
        EXPECT_EQ(heard->size(), c.heard);
        // Growing one record at a time leaves at most as much room again unused.
        EXPECT_LE(heard->capacity(), 2 * c.heard);
    }
}

// A read that reports NotFound is taken as a file removed after listing, and it is skipped. Any
// other read error, here PermissionDenied, fails the whole hear with that storage error. Reading
// stops at the failing file: id 3 is the last path read, and id 4 never is.
TEST_F(ScriptedHearTest, VanishedFilesAreSkippedAndOtherReadFailuresFailTheCall) {
    const Message gone = record_of(nth_id(1), "alice", "gone");
    add(file_name_of(gone), std::unexpected(testing::ScriptedService::not_found()));
    add(record_of(nth_id(2), "alice", "kept"));
    EXPECT_EQ(bodies_of(hear_as("bob")), std::vector<std::string>{"kept"});

    add(file_name_of(record_of(nth_id(3), "alice")),
        std::unexpected(storage::StorageError(storage::ErrorKind::PermissionDenied, "permission denied")));
    add(record_of(nth_id(4), "alice", "never read"));
    const Heard heard = hear_as("bob");
    ASSERT_FALSE(heard.has_value());
    const storage::StorageError* error = heard.error().storage_error();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), storage::ErrorKind::PermissionDenied);
    EXPECT_EQ(m_service->reads.back(), file_name_of(record_of(nth_id(3), "alice")));
}

// A store that announces a size above any record (as an S3 HEAD can) is not asked for the bytes.
TEST_F(ScriptedHearTest, ObjectsAnnouncedAboveTheRecordLimitAreNotRead) {
    // Only the first record is announced at 2^40 bytes. contents_read shows that only the second
    // record's bytes were fetched, and the oversized one is dropped without failing the call.
    const Message huge = record_of(nth_id(1), "alice", "huge");
    add(huge);
    m_service->sizes[file_name_of(huge)] = std::uint64_t{1} << 40;
    add(record_of(nth_id(2), "alice", "kept"));
    EXPECT_EQ(bodies_of(hear_as("bob")), std::vector<std::string>{"kept"});
    EXPECT_EQ(m_service->contents_read,
              std::vector<std::string>{file_name_of(record_of(nth_id(2), "alice"))});
}

// A listing that fails with NotFound counts as an empty room. Any other listing error fails with
// its storage error, whose text names the kind, the list operation, the service and the root path.
TEST_F(ScriptedHearTest, ListingNotFoundIsAnEmptyRoomAndOtherFailuresFail) {
    m_service->listing = std::unexpected(testing::ScriptedService::not_found());
    EXPECT_EQ(bodies_of(hear_as("bob")), std::vector<std::string>{});

    m_service->listing =
        std::unexpected(storage::StorageError(storage::ErrorKind::PermissionDenied, "permission denied"));
    const Heard heard = hear_as("bob");
    ASSERT_FALSE(heard.has_value());
    ASSERT_NE(heard.error().storage_error(), nullptr);
    EXPECT_EQ(
        heard.error().storage_error()->text(),
        "PermissionDenied (permanent) at list, context: { service: scripted, path: / } => permission denied");
}

// Local rooms: what only a real directory shows.
class LocalHearTest : public ::testing::Test {
protected:
    LocalHearTest() {
        // The unprivileged user must reach the room through the temporary directory.
        std::filesystem::permissions(m_tmp.path(), std::filesystem::perms::all);
        // m_op serves tests that run as the current user; hear_as_nobody opens its own operator
        // inside the unprivileged run.
        m_op = storage::open_fs({.root = room_path(), .atomic_write_dir = std::nullopt}).value();
    }

    std::string room_path() const { return m_tmp / "room"; }

    // Writes straight into the room directory, bypassing the operator. The stream is a temporary
    // closed at the end of its statement, so chmod applies to the complete file, and mode 0000
    // makes it unreadable to the unprivileged user.
    void put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        const std::string path = room_path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        ::chmod(path.c_str(), mode);
    }

    // The outcome of a hear run as the unprivileged user: the bodies heard, or the error.
    std::string hear_as_nobody(std::optional<MessageId> after) const {
        const std::string room = room_path();
        // The lambda's result comes back as a string, so both success and failure are compared as
        // text.
        return testing::as_nobody([&] {
            const auto op = storage::open_fs({.root = room, .atomic_write_dir = std::nullopt});
            if (!op) return "open failed: " + op.error().text();
            const Heard heard = run(hear(*op, "bob", after));
            // Any hear failure here is taken to be a storage error, and its text is reported.
            if (!heard) return "error: " + heard.error().storage_error()->text();
            std::string out;
            for (const auto& h : *heard) out += h.record.body + ";";
            return out;
        });
    }

    testing::TempDir m_tmp;
    std::optional<storage::Operator> m_op;
};

// Without a bound, reaching the locked id 2 fails the hear with a read PermissionDenied that names
// that file. With the bound at id 2 the locked file is skipped unread and only 3 is heard.
// notes.txt is locked as well but is never read, since it is no message name.
TEST_F(LocalHearTest, UnreadableMessageFailsTheCallUnlessItIsNeverRead) {
    const Message locked = record_of(nth_id(2), "alice", "locked");
    put(file_name_of(record_of(nth_id(1), "alice", "1")), json_of(record_of(nth_id(1), "alice", "1")));
    put(file_name_of(locked), json_of(locked), 0000);
    put(file_name_of(record_of(nth_id(3), "alice", "3")), json_of(record_of(nth_id(3), "alice", "3")));
    put("notes.txt", "secret", 0000);

    const std::string failed = hear_as_nobody(std::nullopt);
    EXPECT_TRUE(failed.starts_with("error: PermissionDenied (permanent) at read")) << failed;
    EXPECT_NE(failed.find(file_name_of(locked)), std::string::npos) << failed;
    EXPECT_EQ(hear_as_nobody(nth_id(2)), "3;");
}

// hear must skip a FIFO carrying a message name without waiting on it, and still hear the regular
// file after it.
TEST_F(LocalHearTest, FifoNamedLikeAMessageIsSkippedWithoutWaiting) {
    const Message fifo = record_of(nth_id(1), "alice", "never written");
    const Message kept = record_of(nth_id(2), "alice", "kept");
    ASSERT_EQ(::mkfifo((room_path() + "/" + file_name_of(fifo)).c_str(), 0644), 0);
    put(file_name_of(kept), json_of(kept));

    // Nothing ever opens the FIFO for writing: a blocking open would hang this test.
    const Heard heard = run(hear(*m_op, "bob", std::nullopt));
    ASSERT_TRUE(heard.has_value()) << heard.error().debug();
    ASSERT_EQ(heard->size(), 1u);
    EXPECT_EQ((*heard)[0].record.body, "kept");
}

// Sparse files take no disk space, yet reading them whole would take their size in memory.
TEST_F(LocalHearTest, FilesFarLargerThanAnyRecordAreSkippedUnread) {
    const Message kept = record_of(nth_id(3), "alice", "kept");
    put(file_name_of(kept), json_of(kept));
    // One file is one byte over k_max_record_size and the other is 2^40 bytes. truncate extends
    // each past its JSON, and both are skipped without an error while the normal record is heard.
    for (const auto& [n, size] :
         {std::pair{std::uint64_t{1}, std::uint64_t{k_max_record_size} + 1}, {2, std::uint64_t{1} << 40}}) {
        const std::string path = room_path() + "/" + file_name_of(record_of(nth_id(n), "alice"));
        std::ofstream(path, std::ios::binary) << json_of(record_of(nth_id(n), "alice", "sparse"));
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << size;
    }
    const Heard heard = run(hear(*m_op, "bob", std::nullopt));
    ASSERT_TRUE(heard.has_value()) << heard.error().debug();
    EXPECT_EQ(bodies_of(heard), std::vector<std::string>{"kept"});
}

// Names that only list as a message name once trimmed or once '\\' is read as a separator are
// not that message: before, each of them read the real file again.
TEST_F(LocalHearTest, NamesAroundAMessageNameAreNotThatMessage) {
    const Message real = record_of(nth_id(1), "alice", "once");
    const std::string name = file_name_of(real);
    put(name, json_of(real));
    // Each decoy is empty and differs from the real name by one leading or trailing character, a
    // backslash among them. None is taken as the real message, so "once" is heard a single time.
    for (const std::string& other :
         {" " + name, name + "\n", "\xE2\x80\x83" + name, "\\" + name, name + "\t"}) {
        put(other, "");
    }
    EXPECT_EQ(bodies_of(run(hear(*m_op, "bob", std::nullopt))), std::vector<std::string>{"once"});
}

// The room directory is removed after open_fs. The hear still succeeds with no records, just as a
// missing listing does.
TEST_F(LocalHearTest, RoomRemovedAfterOpeningListsAsEmpty) {
    std::filesystem::remove_all(room_path());
    const Heard heard = run(hear(*m_op, "bob", std::nullopt));
    ASSERT_TRUE(heard.has_value()) << heard.error().debug();
    EXPECT_TRUE(heard->empty());
}

}  // namespace
}  // namespace mirelo
