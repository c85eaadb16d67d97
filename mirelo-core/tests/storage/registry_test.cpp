// Opening rooms given as URIs, through the service registry.
#include <mirelo/storage/uri.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/storage_run.hpp"
#include "support/temp_dir.hpp"

namespace mirelo::storage {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::TempDir;

// Reads the whole file as bytes. A missing file gives an empty string rather than an error, and
// the caller's equality check then reports the mismatch.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens the URI and checks that a write through the handle lands in `dir` of the local service.
void expect_local_room_at(const std::string& uri, const fs::path& dir) {
    const Result<Operator> op = open_uri(uri);
    ASSERT_TRUE(op) << op.error().text();
    EXPECT_EQ(op->service_name(), "fs");
    // The room directory is not made beforehand, so this shows that opening the URI created it.
    EXPECT_TRUE(fs::is_directory(dir));
    ASSERT_TRUE(run(op->write_if_absent("m.json", "hello")));
    EXPECT_EQ(read_file(dir / "m.json"), "hello");
}

// The host is dropped for both schemes and the scheme matches in any case. The room is the URI
// path: an absolute temp path appended after '//', which makes it the root.
TEST(OpenUriTest, LocalSchemesOpenTheRootPathIgnoringTheHost) {
    struct Case {
        const char* name;
        std::string prefix;
    };
    const Case cases[] = {
        {"fs", "fs://"},
        {"upper-case scheme", "FS://"},
        {"host ignored", "fs://host"},
        {"file", "file://"},
        {"file with localhost", "file://localhost"},
        {"file with a host", "file://server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir tmp;
        const fs::path room = tmp.path() / "r";
        expect_local_room_at(c.prefix + room.string(), room);
    }
}

TEST(OpenUriTest, RootOptionWinsOverThePath) {
    const TempDir tmp;
    // The root option, here in upper case, replaces the URI path, and the check on /ignored shows
    // nothing was created from that path.
    expect_local_room_at("fs:///ignored/path?ROOT=" + (tmp / "opt"), tmp.path() / "opt");
    EXPECT_FALSE(fs::exists("/ignored"));
}

// Moves into a directory for one scope.
class WorkingDirectory {
public:
    // Saves the current directory before changing it, so the destructor restores it even when an
    // assertion returns early.
    explicit WorkingDirectory(const fs::path& dir) : m_before(fs::current_path()) { fs::current_path(dir); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory() { fs::current_path(m_before); }

private:
    fs::path m_before;
};

// A relative root option resolves against the process working directory, not against the URI path.
TEST(OpenUriTest, RelativeRootOptionIsTakenFromTheWorkingDirectory) {
    const TempDir tmp;
    const WorkingDirectory inside(tmp.path());
    expect_local_room_at("fs:///tmp/r?root=rel", tmp.path() / "rel");
}

// An unknown option such as other=1 does not make the open fail, and the staging directory is
// created when the room opens.
TEST(OpenUriTest, AtomicWriteDirOptionStagesWritesThere) {
    const TempDir tmp;
    const std::string uri = "fs://" + (tmp / "r") + "?atomic_write_dir=" + (tmp / "staging") + "&other=1";
    expect_local_room_at(uri, tmp.path() / "r");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "staging"));
}

// None of these leaves a root: an empty or slash-only path with no root option, a host with no
// path, and a URI with only the staging option. The error carries no operation, so nothing follows
// 'at'.
TEST(OpenUriTest, LocalRoomWithoutRoot) {
    for (const char* uri : {"fs:///", "fs://room", "file:///", "fs://h//?atomic_write_dir=x"}) {
        SCOPED_TRACE(uri);
        const Result<Operator> op = open_uri(uri);
        ASSERT_FALSE(op);
        EXPECT_EQ(op.error().text(), "ConfigInvalid (permanent) at  => root is not specified");
    }
}

// The system would take such a path only up to the NUL: a directory other than the one named.
TEST(OpenUriTest, LocalPathsWithANulByteAreRefusedBeforeAnythingIsCreated) {
    const TempDir tmp;
    struct Case {
        const char* name;
        std::string uri;
        std::string text;
    };
    const Case cases[] = {
        {"in the path", "fs://" + (tmp / "named%00evil"),
         "ConfigInvalid (permanent) at  => root path contains a NUL byte"},
        {"in the root option", "file:///x?root=" + (tmp / "r%00t"),
         "ConfigInvalid (permanent) at  => root path contains a NUL byte"},
        {"in the staging option", "fs://" + (tmp / "room") + "?atomic_write_dir=" + (tmp / "s%00"),
         "ConfigInvalid (permanent) at  => atomic_write_dir path contains a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Operator> op = open_uri(c.uri);
        ASSERT_FALSE(op);
        EXPECT_EQ(op.error().kind(), ErrorKind::ConfigInvalid);
        EXPECT_EQ(op.error().operation(), "");
        EXPECT_EQ(op.error().text(), c.text);
    }
    // No directory was made for any case, including the room of the case whose only NUL was in the
    // staging option.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The scheme in the context is lower-cased, as 'HTTP' shows, and the error has no cause.
TEST(OpenUriTest, UnknownSchemesAreNotRegistered) {
    struct Case {
        const char* uri;
        std::string text;
    };
    const Case cases[] = {
        {"ftp://x", "Unsupported (permanent) at , context: { scheme: ftp } => scheme is not registered"},
        {"HTTP://x/y", "Unsupported (permanent) at , context: { scheme: http } => scheme is not registered"},
        {"a://b", "Unsupported (permanent) at , context: { scheme: a } => scheme is not registered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const Result<Operator> op = open_uri(c.uri);
        ASSERT_FALSE(op);
        EXPECT_EQ(op.error().kind(), ErrorKind::Unsupported);
        EXPECT_EQ(op.error().operation(), "");
        EXPECT_EQ(op.error().cause(), nullptr);
        EXPECT_EQ(op.error().text(), c.text);
    }
}

// Each of these fails while parsing: no scheme before '://', a bare separator, or a port above
// 65535. The registry is never consulted, even for ftp.
TEST(OpenUriTest, UnparsableUriFailsBeforeLookup) {
    for (const char* uri : {"dir/x://y", "://", "ftp://a:99999/"}) {
        SCOPED_TRACE(uri);
        const Result<Operator> op = open_uri(uri);
        ASSERT_FALSE(op);
        EXPECT_EQ(op.error().kind(), ErrorKind::ConfigInvalid);
        EXPECT_EQ(op.error().message(), "failed to parse uri");
    }
}

// Two handles to the same memory URI share nothing: the second lists only the root entry and does
// not find the first handle's file.
TEST(OpenUriTest, MemoryRoomsStartEmptyForEveryHandle) {
    const Result<Operator> first = open_uri("memory://anything");
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->service_name(), "memory");
    ASSERT_TRUE(run(first->write_if_absent("m.json", "x")));
    EXPECT_EQ(run(first->read("m.json")).value(), "x");

    const Result<Operator> second = open_uri("memory://anything");
    ASSERT_TRUE(second) << second.error().text();
    const Result<Listing> listed = run(second->list(""));
    ASSERT_TRUE(listed) << listed.error().text();
    for (const Entry& e : *listed) EXPECT_EQ(e.path, "/");
    EXPECT_EQ(run(second->read("m.json")).error().kind(), ErrorKind::NotFound);
}

// Whether S3 opens depends on the build. The test only rules out the unregistered-scheme error.
TEST(OpenUriTest, S3IsRegistered) {
    const Result<Operator> op = open_uri("s3://bucket/a/b/?Region=eu-west-1");
    if (!op) {
        EXPECT_NE(op.error().message(), "scheme is not registered") << op.error().text();
    }
}

}  // namespace
}  // namespace mirelo::storage
