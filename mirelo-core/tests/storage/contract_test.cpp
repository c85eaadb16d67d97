// What say and hear rely on from every storage service, run against each of them.
#include <mirelo/storage/fs.hpp>
#include <mirelo/storage/memory.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_bucket.hpp"
#include "storage/s3/service.hpp"
#include "support/storage_run.hpp"
#include "support/temp_dir.hpp"

namespace mirelo::storage {
namespace {

using testing::run;
using testing::TempDir;

// A service opened for one test, with whatever it stands on (a directory, a stand-in store).
struct Room {
    // Keeps alive whatever the service stands on for as long as the Room; because it is declared
    // before op, it is destroyed after op.
    std::shared_ptr<const void> stands_on;
    std::optional<Operator> op;
};

// service_name is what op.service_name() and the "service" entry of error contexts must report, so
// the two fs cases share "fs" while their test names differ.
struct ServiceCase {
    const char* name;
    const char* service_name;
    std::function<Room()> open;
};

// staged puts atomic_write_dir next to the room in the same temporary directory, so both are
// removed together; failure throws because the fixture opens rooms from a member initialiser,
// where ASSERT cannot be used.
Room open_local(bool staged) {
    auto dir = std::make_shared<const TempDir>();
    FsConfig config{*dir / "room", std::nullopt};
    if (staged) config.atomic_write_dir = *dir / "staging";
    Result<Operator> op = open_fs(config);
    if (!op) throw std::runtime_error(op.error().text());
    return Room{std::move(dir), std::move(*op)};
}

// Pages of two names, so that every listing here goes through continuation tokens.
Room open_s3_stand_in() {
    // The 2 is the page size, so the four-name listings below need several pages.
    auto bucket = std::make_shared<const testing::StubBucket>(2);
    // The endpoint sends the service to the bucket's own url instead of a real region endpoint.
    const RoomUri uri{"s3", "bucket", "room", {{"region", "us-east-1"}, {"endpoint", bucket->url()}}};
    // The same environment is used for parsing the config and for building the service.
    const s3::Environment env = testing::isolated_environment();
    Result<s3::S3Config> config = s3::parse_s3_config(uri, env);
    if (!config) throw std::runtime_error(config.error().text());
    return Room{std::move(bucket), Operator(std::make_shared<s3::S3Service>(std::move(*config), env))};
}

// Every TEST_P runs once for each entry here; open is called anew for each test, so no state is
// shared between tests.
const ServiceCase k_services[] = {
    {"fs", "fs", [] { return open_local(false); }},
    {"fs_staged", "fs", [] { return open_local(true); }},
    {"memory", "memory",
     [] {
         // The memory service depends on nothing outside itself, so nothing needs to be kept
         // alive.
         return Room{nullptr, open_memory()};
     }},
    {"s3", "s3", open_s3_stand_in},
};

class StorageContractTest : public ::testing::TestWithParam<ServiceCase> {
protected:
    // Members initialise in declaration order, so the room is opened before op binds to its
    // Operator; op refers into room and is valid for the fixture's lifetime.
    Room room = GetParam().open();
    const Operator& op = *room.op;
};

// Produces the same bytes for a given size on every run, so a failing comparison can be
// reproduced; each byte is the top eight bits of the state after one linear congruential step.
std::string pseudo_random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the high byte, because the low bits of a power-of-two-modulus generator repeat
        // with short periods.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Requires the first two context pairs to be service and then path, in that order; ASSERT_GE
// returns only from this helper, and the calling test goes on.
void expect_place(const StorageError& error, const std::string& service, const std::string& path) {
    ASSERT_GE(error.context().size(), 2u) << error.text();
    EXPECT_EQ(error.context()[0], (std::pair<std::string, std::string>("service", service)));
    EXPECT_EQ(error.context()[1], (std::pair<std::string, std::string>("path", path)));
}

TEST_P(StorageContractTest, ReadGivesBackExactlyTheWrittenBytes) {
    struct Case {
        const char* name;
        std::string path;
        std::string bytes;
    };
    // The binary case gives its length explicitly so the embedded zero bytes are kept; the large
    // case is three mebibytes plus seven, not a round size.
    const Case cases[] = {
        {"empty", "empty.json", ""},
        {"text", "a.b.json", "{\"body\":\"hi\"}"},
        {"binary with zero bytes", "bin", std::string("\0\xff\n\0x", 5)},
        {"several megabytes", "big", pseudo_random_bytes(3 * 1024 * 1024 + 7)},
        {"in a subdirectory", "d/e/f.json", "deep"},
    };
    EXPECT_EQ(op.service_name(), GetParam().service_name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> written = run(op.write_if_absent(c.path, c.bytes));
        ASSERT_TRUE(written) << written.error().text();
        const Result<std::string> read = run(op.read(c.path));
        ASSERT_TRUE(read) << read.error().text();
        // EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch does not print megabytes of data.
        EXPECT_TRUE(*read == c.bytes);
    }
}

// hear hands each read's result back as the buffer of the next: whatever the buffer held,
// longer or shorter, must not show through.
TEST_P(StorageContractTest, AReadThroughAHandedOverBufferGivesOnlyTheObjectsBytes) {
    // The order matters: a long object first, then shorter ones, so any bytes left in the reused
    // buffer past the new object's length would show up.
    const std::pair<const char*, std::string> objects[] = {
        {"long.json", pseudo_random_bytes(70'000)},
        {"short.json", "{}"},
        {"empty.json", ""},
        {"again.json", "{\"body\":\"hi\"}"},
    };
    std::string buffer = "left over from before";
    for (const auto& [path, bytes] : objects) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(run(op.write_if_absent(path, bytes)));
        // The previous result is moved in as the buffer; it must come back holding exactly this
        // object's bytes, whatever its length was before.
        Result<std::string> read = run(op.read(path, std::move(buffer)));
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_TRUE(*read == bytes) << read->size() << " bytes";
        // The result becomes the next buffer, so each read in the loop reuses the one before it.
        buffer = std::move(*read);
    }
}

TEST_P(StorageContractTest, AnExistingObjectStaysUntouched) {
    ASSERT_TRUE(run(op.write_if_absent("m.json", "first")));
    // The second content is longer, so a partial overwrite would also show in the final read.
    const Result<void> again = run(op.write_if_absent("m.json", "second, and longer"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), ErrorKind::ConditionNotMatch) << again.error().text();
    EXPECT_EQ(again.error().operation(), "write");
    expect_place(again.error(), GetParam().service_name, "m.json");
    // The original content must survive the refused write.
    EXPECT_EQ(run(op.read("m.json")).value(), "first");
}

TEST_P(StorageContractTest, ListingShowsEveryObjectOfOneLevelOnce) {
    for (const char* path : {"a.json", "b.json", "d/c.json", "d/e/f.json"}) {
        ASSERT_TRUE(run(op.write_if_absent(path, path)));
    }
    // A listing is one level deep: the subdirectory shows as "d/" with Dir mode, and nothing under
    // it is listed.
    const Result<Listing> root = run(op.list(""));
    ASSERT_TRUE(root) << root.error().text();
    // The listed directory itself may come too, always first.
    std::vector<std::pair<std::string, EntryMode>> seen;
    for (const Entry& e : *root) seen.emplace_back(e.path, e.mode);
    // Some services list the directory itself as "/" first; removing it makes all services
    // comparable.
    if (!seen.empty() && seen.front().first == "/") seen.erase(seen.begin());
    // Entry order is not part of the contract, so both sides are compared sorted.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, EntryMode>>{
                        {"a.json", EntryMode::File}, {"b.json", EntryMode::File}, {"d/", EntryMode::Dir}}));

    const Result<Listing> sub = run(op.list("d/"));
    ASSERT_TRUE(sub) << sub.error().text();
    seen.clear();
    for (const Entry& e : *sub) seen.emplace_back(e.path, e.mode);
    // Under "d/", the directory itself would come as "d/", and the nested directory shows as
    // "d/e/" without its file.
    if (!seen.empty() && seen.front().first == "d/") seen.erase(seen.begin());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, EntryMode>>{{"d/c.json", EntryMode::File},
                                                                    {"d/e/", EntryMode::Dir}}));
}

TEST_P(StorageContractTest, AMissingDirectoryListsAsEmptyOrNotFound) {
    const Result<Listing> listed = run(op.list("nothing/here/"));
    // Either answer is accepted, since services differ on missing directories.
    if (listed) {
        EXPECT_TRUE(listed->empty());
    } else {
        EXPECT_EQ(listed.error().kind(), ErrorKind::NotFound) << listed.error().text();
    }
}

TEST_P(StorageContractTest, AMissingObjectIsNotFoundAtStat) {
    const Result<std::string> read = run(op.read("gone.json"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::NotFound) << read.error().text();
    // A read checks the object first, so a missing object fails at the stat step, before any bytes
    // are read.
    EXPECT_EQ(read.error().operation(), "stat");
    expect_place(read.error(), GetParam().service_name, "gone.json");
}

TEST_P(StorageContractTest, DirectoryPathsAreRefused) {
    ASSERT_TRUE(run(op.write_if_absent("x.json", "x")));
    // A trailing slash names a directory, and it is refused even though "x.json" exists as a file.
    const Result<void> written = run(op.write_if_absent("x.json/", "y"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::IsADirectory);
    // The write refusal names "Operator::write", while the read refusal names "read".
    EXPECT_EQ(written.error().operation(), "Operator::write");
    const Result<std::string> read = run(op.read("x.json/"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::IsADirectory);
    EXPECT_EQ(read.error().operation(), "read");
    EXPECT_EQ(run(op.read("x.json")).value(), "x");
}

TEST_P(StorageContractTest, SpellingsOfOnePathMeetTheSameObject) {
    // Surrounding white space is trimmed and leading or repeated slashes collapse, so "
    // //n//o.json\t", "n/o.json" and "/n/o.json" all name one object.
    ASSERT_TRUE(run(op.write_if_absent(" //n//o.json\t", "same")));
    EXPECT_EQ(run(op.read("n/o.json")).value(), "same");
    const Result<void> again = run(op.write_if_absent("/n/o.json", "other"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), ErrorKind::ConditionNotMatch);
}

// What hear asks for: a size bound above which an object is left unread.
TEST_P(StorageContractTest, ABoundedReadLeavesLargerObjectsUnread) {
    // Ten bytes: a bound of 10 or more reads the object, and 9 or 0 gives nullopt rather than an
    // error.
    ASSERT_TRUE(run(op.write_if_absent("m.json", "0123456789")));
    struct Case {
        const char* name;
        std::uint64_t max_size;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"bound above the size", 11, "0123456789"},
        {"bound at the size", 10, "0123456789"},
        {"bound one below", 9, std::nullopt},
        {"bound zero", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::optional<std::string>> read = run(op.read_within("m.json", c.max_size));
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, c.expected);
    }
    // A bound does not hide a missing object: it still fails with NotFound at stat.
    const Result<std::optional<std::string>> gone = run(op.read_within("gone.json", 0));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), ErrorKind::NotFound) << gone.error().text();
    EXPECT_EQ(gone.error().operation(), "stat");
}

INSTANTIATE_TEST_SUITE_P(Services, StorageContractTest, ::testing::ValuesIn(k_services),
                         [](const ::testing::TestParamInfo<ServiceCase>& param) {
                             // Test names get the case name as suffix, so fs and fs_staged are
                             // reported separately.
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace mirelo::storage
