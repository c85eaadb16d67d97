// What a local room shows on disk and in its error texts, beyond the shared service contract.
#include <mirelo/storage/fs.hpp>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <mirelo/task.hpp>

#include "support/storage_files.hpp"
#include "support/storage_fork.hpp"
#include "support/storage_run.hpp"
#include "support/temp_dir.hpp"

namespace mirelo::storage {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::mode_of;
using testing::put_file;
using testing::run;
using testing::TempDir;
using testing::tree_of;

// Throws instead of returning, so rooms can be opened inside expressions and in the lambdas passed
// to as_nobody.
Operator open_or_throw(const FsConfig& config) {
    Result<Operator> op = open_fs(config);
    if (!op) throw std::runtime_error(op.error().text());
    return std::move(*op);
}

// The text of an error, or "ok".
template <class T>
std::string outcome(const Result<T>& result) {
    // Turns a result into its full error text, so one comparison checks kind, permanence,
    // operation, context and source together.
    return result ? "ok" : result.error().text();
}

class FsRoomTest : public ::testing::Test {
protected:
    // Sets the umask to 022 and saves the umask and working directory, because some tests change
    // them and TearDown must restore both.
    void SetUp() override {
        m_old_umask = ::umask(022);
        // getcwd returns its buffer on success, which is what the assertion checks.
        ASSERT_EQ(::getcwd(m_old_cwd, sizeof m_old_cwd), m_old_cwd);
        // Others may need to pass through for the cases run as an unprivileged user.
        fs::permissions(tmp.path(), fs::perms(0755));
    }
    void TearDown() override {
        ::umask(m_old_umask);
        ASSERT_EQ(::chdir(m_old_cwd), 0);
    }

    // Opens a room without staging.
    Operator open_room(const std::string& root) { return open_or_throw(FsConfig{root, std::nullopt}); }

    TempDir tmp;
    std::string room = tmp / "room";

private:
    mode_t m_old_umask = 0;
    char m_old_cwd[4096] = {};
};

TEST_F(FsRoomTest, OpeningFailuresShowTheirTexts) {
    put_file(tmp / "file", "x");
    fs::create_directory_symlink(tmp / "nowhere", tmp / "dangling");
    fs::create_directories(tmp / "closed");
    // The closed directory is 0700, so an unprivileged user cannot search through it, while the
    // owner can.
    fs::permissions(tmp / "closed", fs::perms(0700));
    struct Case {
        const char* name;
        FsConfig config;
        bool unprivileged;
        std::string expected;
    };
    // Config checks and the root's canonicalize report an empty operation after "at"; failures to
    // create a directory report Builder::build with the path in the context.
    const Case cases[] = {
        {"no root",
         {std::nullopt, std::nullopt},
         false,
         "ConfigInvalid (permanent) at  => root is not specified"},
        {"empty root", {"", std::nullopt}, false, "ConfigInvalid (permanent) at  => root is not specified"},
        {"root in the way of a dangling link",
         {tmp / "dangling", std::nullopt},
         false,
         "Unexpected (permanent) at Builder::build, context: { root: " + tmp / "dangling" +
             " } => create root dir failed, source: File exists (os error 17)"},
        {"root under a regular file",
         {tmp / "file/room", std::nullopt},
         false,
         "Unexpected (permanent) at  => canonicalize of root directory failed, source: Not a directory (os "
         "error 20)"},
        {"root cannot be created",
         {tmp / "new/room", std::nullopt},
         true,
         "Unexpected (permanent) at Builder::build, context: { root: " + tmp / "new/room" +
             " } => create root dir failed, source: Permission denied (os error 13)"},
        {"root cannot be resolved",
         {tmp / "closed/room", std::nullopt},
         true,
         "Unexpected (permanent) at  => canonicalize of root directory failed, source: Permission denied (os "
         "error 13)"},
        {"root with a NUL byte",
         {tmp / std::string("new\0evil", 8), std::nullopt},
         false,
         "ConfigInvalid (permanent) at  => root path contains a NUL byte"},
        {"staging directory with a NUL byte",
         {tmp / "new/room", tmp / std::string("new/\0", 5)},
         false,
         "ConfigInvalid (permanent) at  => atomic_write_dir path contains a NUL byte"},
        {"staging directory cannot be created",
         {tmp / "r1", tmp / "dangling"},
         false,
         "Unexpected (permanent) at Builder::build, context: { atomic_write_dir: " + tmp / "dangling" +
             " } => create atomic write dir failed, source: File exists (os error 17)"},
        {"staging directory cannot be resolved",
         {tmp / "r2", tmp / "file/staging"},
         false,
         "Unexpected (permanent) at Builder::build, context: { root: " + tmp / "r2" +
             " } => canonicalize of atomic_write_dir directory failed, source: Not a directory (os error "
             "20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto attempt = [&c] { return outcome(open_fs(c.config)); };
        // Cases marked unprivileged run through as_nobody, because their permission failures show
        // only for a user without access.
        EXPECT_EQ(c.unprivileged ? testing::as_nobody(attempt) : attempt(), c.expected);
    }
    // No case created tmp/new, including the staging case whose root lies under it: its NUL byte
    // is refused before any directory is made.
    EXPECT_FALSE(fs::exists(tmp / "new"));
}

TEST_F(FsRoomTest, OperationFailuresShowTheirTexts) {
    const Operator op = open_room(room);
    ASSERT_TRUE(run(op.write_if_absent("m.json", "first")));
    fs::permissions(room, fs::perms(0755));
    // The room is 0755, so others can stat the 0600 file, but they cannot open it.
    fs::permissions(room + "/m.json", fs::perms(0600));
    fs::create_directory(tmp / "unreadable");
    // 0333 allows writing and searching but not reading, so the directory's names cannot be
    // listed.
    fs::permissions(tmp / "unreadable", fs::perms(0333));
    fs::create_directory(tmp / "readonly");
    // 0555 allows reading and searching but not writing, so no new file can be created in it.
    fs::permissions(tmp / "readonly", fs::perms(0555));
    // Its names can be read but nothing in it reached.
    fs::create_directory(tmp / "unsearchable");
    put_file(tmp / "unsearchable/m.json", "{}");
    // 0744 lets others read the names but not search, so the listing gets names that cannot be
    // reached.
    fs::permissions(tmp / "unsearchable", fs::perms(0744));
    const std::string unreadable = tmp / "unreadable";
    const std::string readonly = tmp / "readonly";
    const std::string unsearchable = tmp / "unsearchable";

    EXPECT_EQ(
        outcome(run(op.write_if_absent("m.json", "second"))),
        "ConditionNotMatch (permanent) at write, context: { service: fs, path: m.json } => The file already "
        "exists in the filesystem, source: File exists (os error 17)");
    EXPECT_EQ(testing::as_nobody([&] { return outcome(run(open_room(unreadable).list(""))); }),
              "PermissionDenied (permanent) at list, context: { service: fs, path: / } => permission denied, "
              "source: "
              "Permission denied (os error 13)");
    // The context also carries a listed count, here 1, next to the path.
    EXPECT_EQ(
        testing::as_nobody([&] { return outcome(run(open_room(unsearchable).list(""))); }),
        "PermissionDenied (permanent) at list, context: { service: fs, path: /, listed: 1 } => permission "
        "denied, source: Permission denied (os error 13)");
    // The file cannot be reached, so its size cannot be asked for: the read fails before reading.
    EXPECT_EQ(testing::as_nobody([&] { return outcome(run(open_room(unsearchable).read("m.json"))); }),
              "PermissionDenied (permanent) at stat, context: { service: fs, path: m.json } => permission "
              "denied, source: Permission denied (os error 13)");
    EXPECT_EQ(
        testing::as_nobody([&] { return outcome(run(open_room(readonly).write_if_absent("n.json", "x"))); }),
        "PermissionDenied (permanent) at write, context: { service: fs, path: n.json } => permission denied, "
        "source: Permission denied (os error 13)");
    // Stat succeeds but opening the 0600 file fails, so the error names read, with the range 0-4
    // covering the file's five bytes.
    EXPECT_EQ(testing::as_nobody([&] { return outcome(run(open_room(room).read("m.json"))); }),
              "PermissionDenied (permanent) at read, context: { service: fs, path: m.json, range: 0-4 } => "
              "permission "
              "denied, source: Permission denied (os error 13)");
    EXPECT_EQ(file_bytes(room + "/m.json"), "first");
}

TEST_F(FsRoomTest, RelativeRootsAreCreatedUnderTheCurrentDirectory) {
    // Relative roots are resolved against the working directory, here the temporary directory;
    // TearDown restores both it and the umask.
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    ::umask(027);
    struct Case {
        const char* name;
        std::string root;
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {"with a parent", "rooms/alpha", {"rooms", "rooms/alpha"}},
        {"tilde taken literally", "~/room", {"~", "~/room"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Operator op = open_room(c.root);
        // Under mask 027 each created directory is 0777 with the masked bits cleared, giving 0750;
        // a leading "~" is an ordinary directory name.
        for (const std::string& dir : c.created) EXPECT_EQ(mode_of(tmp / dir), 0750) << dir;
        ASSERT_TRUE(run(op.write_if_absent("m.json", "x")));
        EXPECT_EQ(file_bytes(tmp / (c.root + "/m.json")), "x");
    }
}

// Opening succeeds even though the root is a regular file; the write fails as AlreadyExists, not
// ConditionNotMatch, listing gives nothing, and the file is unchanged.
TEST_F(FsRoomTest, ARegularFileAsRootOpensButHoldsNothing) {
    put_file(room, "not a room");
    const Operator op = open_room(room);
    EXPECT_EQ(outcome(run(op.write_if_absent("m.json", "x"))),
              "AlreadyExists (permanent) at write, context: { service: fs, path: m.json } => entity already "
              "exists, "
              "source: File exists (os error 17)");
    const Result<Listing> listed = run(op.list(""));
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(file_bytes(room), "not a room");
}

TEST_F(FsRoomTest, ListingFollowsTheDirectoryOrderAndNeverFollowsLinks) {
    const Operator op = open_room(room);
    put_file(room + "/m.json", "{}");
    fs::create_directory(room + "/d");
    fs::create_symlink("d", room + "/l");
    ::mkfifo((room + "/p").c_str(), 0644);
    // The room itself comes first as "/", and the rest follow the operating system's order; the
    // link to "d" and the FIFO are Other, so the link is not followed.
    std::vector<std::pair<std::string, EntryMode>> expected{{"/", EntryMode::Dir}};
    // The order the operating system gives, whatever it is.
    for (const auto& e : fs::directory_iterator(room)) {
        const std::string name = e.path().filename().string();
        if (name == "m.json") expected.emplace_back("m.json", EntryMode::File);
        if (name == "d") expected.emplace_back("d/", EntryMode::Dir);
        if (name == "l" || name == "p") expected.emplace_back(name, EntryMode::Other);
    }
    const Result<Listing> listed = run(op.list(""));
    ASSERT_TRUE(listed) << listed.error().text();
    std::vector<std::pair<std::string, EntryMode>> seen;
    for (const Entry& e : *listed) seen.emplace_back(e.path, e.mode);
    EXPECT_EQ(seen, expected);
}

// A listed path names its entry as it is: an entry whose path relative to the root would change
// when '\\' is read as a separator or white space at either end of the whole path is trimmed
// would be read as another object, so it is left out.
TEST_F(FsRoomTest, ListedPathsThatNormalisingWouldChangeAreLeftOut) {
    // Trimming applies to the whole path, so " x" is dropped at the root but "sub/ x" is kept;
    // trailing white space and back slashes are dropped at both levels; non-ASCII spaces count as
    // white space.
    const Operator op = open_room(room);
    fs::create_directory(room + "/sub");
    struct Case {
        const char* name;
        std::string on_disk;
        bool directory;
        std::vector<std::string> at_root;
        std::vector<std::string> under_sub;
    };
    const Case cases[] = {
        {"plain", "m.json", false, {"m.json"}, {"sub/m.json"}},
        {"plain directory", "d", true, {"d/"}, {"sub/d/"}},
        {"back slash inside", "a\\b", false, {}, {}},
        {"back slash first", "\\c", false, {}, {}},
        {"blank first", " x", false, {}, {"sub/ x"}},
        {"em space first", "\xE2\x80\x83x", false, {}, {"sub/\xE2\x80\x83x"}},
        {"line feed last", "x\n", false, {}, {}},
        {"tab last", "y\t", false, {}, {}},
        {"no-break space last", "n\xC2\xA0", false, {}, {}},
        {"blank last, a directory", "e ", true, {}, {}},
        {"non-ASCII ends kept", "\xC3\xA9t\xC3\xA9", false, {"\xC3\xA9t\xC3\xA9"}, {"sub/\xC3\xA9t\xC3\xA9"}},
        {"blank inside kept", "b c", false, {"b c"}, {"sub/b c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs at the root and then under sub/, and the entry is removed afterwards so
        // it cannot appear in a later listing.
        for (const auto& [dir, expected] : {std::pair{"", c.at_root}, std::pair{"sub/", c.under_sub}}) {
            const std::string on_disk = room + "/" + dir + c.on_disk;
            if (c.directory) {
                fs::create_directory(on_disk);
            } else {
                put_file(on_disk, "x");
            }
            const Result<Listing> listed = run(op.list(dir));
            ASSERT_TRUE(listed) << listed.error().text();
            std::vector<std::string> paths;
            for (const Entry& e : *listed) {
                // The listed directory itself ("/" at the root, "sub/" below it) and, at the root,
                // the sub/ entry are skipped, so only the case's entry is compared.
                if (e.path != (*dir ? dir : "/") && e.path != "sub/") paths.emplace_back(e.path);
            }
            EXPECT_EQ(paths, expected) << dir;
            fs::remove(on_disk);
        }
    }
}

// A removed root lists as empty rather than failing, and the next write recreates it.
TEST_F(FsRoomTest, ARemovedRootListsEmptyAndComesBackOnWrite) {
    const Operator op = open_room(room);
    fs::remove_all(room);
    const Result<Listing> listed = run(op.list(""));
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_TRUE(listed->empty());
    ASSERT_TRUE(run(op.write_if_absent("m.json", "back")));
    EXPECT_EQ(file_bytes(room + "/m.json"), "back");
}

TEST_F(FsRoomTest, WhateverHoldsTheNameStaysUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::function<void(const std::string&)> check;
    };
    const Case cases[] = {
        {"file", [](const std::string& p) { put_file(p, "old"); },
         [](const std::string& p) { EXPECT_EQ(file_bytes(p), "old"); }},
        {"directory",
         [](const std::string& p) {
             fs::create_directory(p);
             put_file(p + "/inner", "in");
         },
         [](const std::string& p) {
             EXPECT_TRUE(fs::is_directory(p));
             EXPECT_EQ(file_bytes(p + "/inner"), "in");
         }},
        {"dangling link", [](const std::string& p) { fs::create_symlink(p + ".target", p); },
         [](const std::string& p) {
             EXPECT_EQ(fs::read_symlink(p).string(), p + ".target");
             EXPECT_FALSE(fs::exists(p + ".target"));
         }},
    };
    // Each holder is tried with and without staging; both must refuse as ConditionNotMatch, leave
    // the holder as it was, and when staged leave staging empty.
    for (const bool staged : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (staged ? ", staged" : ""));
            TempDir dir;
            FsConfig config{dir / "room", std::nullopt};
            if (staged) config.atomic_write_dir = dir / "staging";
            const Operator op = open_or_throw(config);
            const std::string target = dir / "room/m.json";
            c.make(target);
            const Result<void> written = run(op.write_if_absent("m.json", "new"));
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().kind(), ErrorKind::ConditionNotMatch) << written.error().text();
            c.check(target);
            if (staged) {
                EXPECT_TRUE(fs::is_empty(dir / "staging"));
            }
        }
    }
}

// Directories get 0777 and files 0666, each with the mask's bits cleared; for example mask 022
// gives 0755 and 0644.
TEST_F(FsRoomTest, ModesFollowTheCreationMaskAndNothingElseIsCreated) {
    struct Case {
        const char* name;
        mode_t mask;
        int dir_mode;
        int file_mode;
    };
    const Case cases[] = {
        {"no mask", 0, 0777, 0666},
        {"usual mask", 022, 0755, 0644},
        {"private mask", 077, 0700, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::umask(c.mask);
        TempDir dir;
        const Operator op = open_room(dir / "rooms/room");
        ASSERT_TRUE(run(op.write_if_absent("a.json", "a")));
        ASSERT_TRUE(run(op.write_if_absent("b.json", "b")));
        ASSERT_TRUE(run(op.write_if_absent("sub/c.json", "c")));
        EXPECT_EQ(mode_of(dir / "rooms"), c.dir_mode);
        EXPECT_EQ(mode_of(dir / "rooms/room"), c.dir_mode);
        EXPECT_EQ(mode_of(dir / "rooms/room/sub"), c.dir_mode);
        EXPECT_EQ(mode_of(dir / "rooms/room/a.json"), c.file_mode);
        EXPECT_EQ(mode_of(dir / "rooms/room/sub/c.json"), c.file_mode);
        // The tree must hold only what was written, with no temporary files or extra directories.
        EXPECT_EQ(tree_of(dir / "rooms/room"),
                  (std::set<std::string>{"a.json", "b.json", "sub/", "sub/c.json"}));
    }
}

TEST_F(FsRoomTest, ReadsOfDirectoryPathsVanishedAndEmptyFiles) {
    const Operator op = open_room(room);
    put_file(room + "/empty.json", "");
    put_file(room + "/gone.json", "x");
    fs::remove(room + "/gone.json");
    fs::create_symlink("empty.json", room + "/link.json");
    EXPECT_EQ(run(op.read("empty.json")).value(), "");
    // Reading follows a symbolic link, unlike listing, so the link returns the empty file's
    // content.
    EXPECT_EQ(run(op.read("link.json")).value(), "");
    EXPECT_EQ(outcome(run(op.read("gone.json"))),
              "NotFound (permanent) at stat, context: { service: fs, path: gone.json } => entity not found, "
              "source: No "
              "such file or directory (os error 2)");
    // With the room gone, only a refusal that never reaches the disk can still say IsADirectory.
    fs::remove_all(room);
    // With the room removed, the IsADirectory answer comes from the path's trailing slash alone,
    // and the read does not recreate the room.
    EXPECT_EQ(outcome(run(op.read("x.json/"))),
              "IsADirectory (permanent) at read, context: { service: fs, path: x.json/ } => read path is a "
              "directory");
    EXPECT_FALSE(fs::exists(room));
}

// However long the file's absolute path, within what the system takes, it is read whole.
TEST_F(FsRoomTest, FilesAreReadWholeWhateverTheirPathsLength) {
    // Two 200-character directory levels make a long absolute path; the second name is 205
    // characters long.
    const std::string deep = tmp / (std::string(200, 'd') + "/" + std::string(200, 'e') + "/room");
    const Operator op = open_room(deep);
    const std::string names[] = {"m.json", std::string(200, 'n') + ".json"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        put_file(deep + "/" + name, "content of " + name);
        EXPECT_EQ(run(op.read(name)).value(), "content of " + name);
    }
}

// A write that stops part way keeps what it wrote in place and says how far it got.
TEST_F(FsRoomTest, AFailedWriteTellsSizeAndWritten) {
    // The same failure is checked without and with staging; only what is left on disk differs.
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "staged" : "in place");
        TempDir dir;
        FsConfig config{dir / "room", std::nullopt};
        if (staged) config.atomic_write_dir = dir / "staging";
        const Operator op = open_or_throw(config);
        // The file size limit and the ignored SIGXFSZ apply only inside the child, so the test
        // process keeps its own limits.
        const std::string text = testing::in_child([&] {
            // Past this size the system refuses to write; no signal, just EFBIG.
            std::signal(SIGXFSZ, SIG_IGN);
            // A 10-byte limit lets the first ten of the 100 bytes through, and the context reports
            // written: 10.
            const rlimit limit{10, 10};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return outcome(run(op.write_if_absent("m.json", std::string(100, 'x'))));
        });
        EXPECT_EQ(text,
                  "Unexpected (temporary) at write, context: { service: fs, path: m.json, size: 90, written: "
                  "10 } => "
                  "file too large, source: File too large (os error 27)");
        // When staged, nothing is published and staging is emptied; in place, the ten written
        // bytes stay in m.json.
        if (staged) {
            EXPECT_FALSE(fs::exists(dir / "room/m.json"));
            EXPECT_TRUE(fs::is_empty(dir / "staging"));
        } else {
            EXPECT_EQ(file_bytes(dir / "room/m.json"), std::string(10, 'x'));
        }
    }
}

// Runs every job on a thread of its own, or drops them all.
class TestPool final : public BlockingPool {
public:
    // Registers itself as the blocking pool on construction and clears that registration before
    // joining its threads on destruction.
    explicit TestPool(bool drop) : m_drop(drop) { set_blocking_pool(this); }
    ~TestPool() override {
        set_blocking_pool(nullptr);
        for (std::thread& t : m_threads) t.join();
    }
    void submit(BlockingJob& job) override {
        ++submitted;
        if (m_drop) {
            // A dropped job is completed with false without running, which the operations report
            // as a failed background task.
            job.complete(false);
            return;
        }
        // The job is captured by reference, so it must stay alive until its thread calls complete.
        m_threads.emplace_back([&job] {
            job.run();
            job.complete(true);
        });
    }
    int submitted = 0;

private:
    bool m_drop;
    std::vector<std::thread> m_threads;
};

TEST_F(FsRoomTest, BlockingWorkRunsOnThePool) {
    const Operator op = open_room(room);
    TestPool pool(false);
    ASSERT_TRUE(run(op.write_if_absent("m.json", "pooled")));
    EXPECT_EQ(run(op.read("m.json")).value(), "pooled");
    const Result<Listing> listed = run(op.list(""));
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_EQ(listed->size(), 2u);
    // At least four jobs for three operations; read errors elsewhere name a separate stat step
    // before the read.
    EXPECT_GE(pool.submitted, 4);
}

TEST_F(FsRoomTest, ADroppedJobIsABackgroundTaskFailure) {
    const Operator op = open_room(room);
    TestPool pool(true);
    // Every operation fails at its first step as a temporary Unexpected error; for read that step
    // is stat.
    EXPECT_EQ(outcome(run(op.list(""))),
              "Unexpected (temporary) at list, context: { service: fs, path: / } => other error, source: "
              "background "
              "task failed");
    EXPECT_EQ(
        outcome(run(op.write_if_absent("m.json", "x"))),
        "Unexpected (temporary) at write, context: { service: fs, path: m.json } => other error, source: "
        "background task failed");
    EXPECT_EQ(
        outcome(run(op.read("m.json"))),
        "Unexpected (temporary) at stat, context: { service: fs, path: m.json } => other error, source: "
        "background task failed");
}

}  // namespace
}  // namespace mirelo::storage
