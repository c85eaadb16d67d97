// Writes staged in a directory of their own (atomic_write_dir) and published under their name.
#include <mirelo/storage/fs.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "storage/posix_file.hpp"
#include "support/storage_files.hpp"
#include "support/storage_run.hpp"
#include "support/temp_dir.hpp"

namespace mirelo::storage {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::put_file;
using testing::run;
using testing::TempDir;

// Opens rooms with both a root and a staging directory under one temporary directory, so each test
// can check that staging is left empty.
class FsStagedTest : public ::testing::Test {
protected:
    Operator open_staged() {
        // The second field is atomic_write_dir, so every write is staged there and then published
        // under its name.
        Result<Operator> op = open_fs(FsConfig{root, staging});
        if (!op) throw std::runtime_error(op.error().text());
        return std::move(*op);
    }

    TempDir tmp;
    std::string root = tmp / "room";
    std::string staging = tmp / "staging";
};

TEST_F(FsStagedTest, ATakenNameIsRefusedBeforeAnythingIsStaged) {
    const Operator op = open_staged();
    ASSERT_TRUE(run(op.write_if_absent("m.json", "first")));
    const Result<void> again = run(op.write_if_absent("m.json", "second"));
    ASSERT_FALSE(again);
    // The refusal is the plain existence check at write; the staging directory stays empty, which
    // shows that nothing was staged before the refusal.
    EXPECT_EQ(again.error().text(),
              "ConditionNotMatch (permanent) at write, context: { service: fs, path: m.json } => file "
              "already exists, "
              "doesn't match the condition if_not_exists");
    EXPECT_EQ(file_bytes(root + "/m.json"), "first");
    EXPECT_TRUE(fs::is_empty(staging));
}

TEST_F(FsStagedTest, PublishingNeverReplacesAnExistingName) {
    using Publish = posix::SysResult<void> (*)(const std::string&, const std::string&);
    struct Case {
        const char* name;
        Publish publish;
        std::string existing;  // empty: the name is free; "link": a dangling link holds it
        bool published;
    };
    const Case cases[] = {
        {"exclusive rename, free name", &posix::publish_no_replace, "", true},
        {"exclusive rename, file there", &posix::publish_no_replace, "old", false},
        {"exclusive rename, dangling link there", &posix::publish_no_replace, "link", false},
        {"link fallback, free name", &posix::publish_by_link, "", true},
        {"link fallback, file there", &posix::publish_by_link, "old", false},
        {"link fallback, dangling link there", &posix::publish_by_link, "link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string from = dir / "staged";
        const std::string to = dir / "m.json";
        put_file(from, "new");
        // A dangling link still holds the name even though its target does not exist, so
        // publishing must treat it as taken.
        if (c.existing == "link") {
            fs::create_symlink(dir / "nowhere", to);
        } else if (!c.existing.empty()) {
            put_file(to, c.existing);
        }
        const posix::SysResult<void> published = c.publish(from, to);
        if (c.published) {
            ASSERT_TRUE(published) << published.error();
            EXPECT_EQ(file_bytes(to), "new");
            // On success the staged name is gone and the content is found only under the published
            // name.
            EXPECT_FALSE(fs::exists(from));
        } else {
            ASSERT_FALSE(published);
            // On refusal the error is EEXIST, the staged file stays for the caller, and whatever
            // held the name is unchanged.
            EXPECT_EQ(published.error(), EEXIST);
            EXPECT_EQ(file_bytes(from), "new");
            if (c.existing == "link") {
                EXPECT_TRUE(fs::is_symlink(to));
            } else {
                EXPECT_EQ(file_bytes(to), c.existing);
            }
        }
    }
}

// Many processes pass the existence test together; only the exclusive publish tells them apart.
TEST_F(FsStagedTest, OfManyProcessesWritingOneNameExactlyOneWins) {
    // Each writer's content begins with its index and differs from the others, so the file's bytes
    // show which writer won and whether writes were mixed.
    constexpr int k_writers = 32;
    const Operator op = open_staged();
    int go[2];
    // The go pipe is a starting gate: every child blocks reading it until no write end is left
    // open anywhere.
    ASSERT_EQ(::pipe(go), 0);
    struct Writer {
        pid_t pid;
        int out;
        std::string bytes;
    };
    std::vector<Writer> writers;
    for (int i = 0; i < k_writers; ++i) {
        std::string bytes =
            std::to_string(i) + ":" + std::string(256 * 1024, static_cast<char>('a' + i % 26));
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Each child closes its own copy of go's write end; otherwise its read would never reach
        // end of file.
        if (pid == 0) {
            ::close(go[1]);
            ::close(out[0]);
            char start = 0;
            // Returns once the parent closes its end: every writer starts at once.
            static_cast<void>(::read(go[0], &start, 1));
            // Each child uses its own copy of the fixture's Operator, taken over at fork.
            const Result<void> written = run(op.write_if_absent("race.json", bytes));
            const std::string result = written ? "ok" : std::string(to_string(written.error().kind()));
            // The result goes back through the pipe, since a failed expectation in a child would
            // not reach the parent; _exit then ends the child without running the test framework's
            // exit handlers.
            static_cast<void>(::write(out[1], result.data(), result.size()));
            ::_exit(0);
        }
        ::close(out[1]);
        // The parent has closed the write end, so reading out[0] reaches end of file once the
        // child exits.
        writers.push_back({pid, out[0], std::move(bytes)});
    }
    ::close(go[0]);
    ::close(go[1]);

    // By now the parent has closed both ends of go, which releases every child at once.
    std::vector<std::string> winners;
    int refused = 0;
    for (Writer& w : writers) {
        std::string result;
        char buffer[64];
        ssize_t n = 0;
        while ((n = ::read(w.out, buffer, sizeof buffer)) > 0)
            result.append(buffer, static_cast<std::size_t>(n));
        ::close(w.out);
        // Each child is reaped after its pipe is drained.
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        if (result == "ok") {
            winners.push_back(w.bytes);
        } else {
            EXPECT_EQ(result, "ConditionNotMatch");
            ++refused;
        }
    }
    // Exactly one success, and every other writer is refused as ConditionNotMatch rather than with
    // some other error.
    ASSERT_EQ(winners.size(), 1u);
    EXPECT_EQ(refused, k_writers - 1);
    // The file must be the winner's bytes in full, staging must be empty, and the root must hold
    // nothing but the one file.
    EXPECT_TRUE(file_bytes(root + "/race.json") == winners.front());
    EXPECT_TRUE(fs::is_empty(staging));
    EXPECT_EQ(testing::tree_of(root), (std::set<std::string>{"race.json"}));
}

}  // namespace
}  // namespace mirelo::storage
