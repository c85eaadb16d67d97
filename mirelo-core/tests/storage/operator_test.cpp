/*
 * Tests that Operator normalises paths before handing them to a TwoStepService, refuses directory
 * paths itself, wraps the service's errors with the operation, service name and path, and checks a
 * read against the size stat announced. ScriptedService records each call as a line in `asked`,
 * then returns either the configured error or the scripted value. A test therefore sets the
 * service's fields first, runs an operation, and reads `asked` afterwards. A read goes through
 * stat, then read with the size stat gave. Each test gets a fresh service and an Operator that
 * shares it.
 */
#include <mirelo/storage/operator.hpp>

#include <gtest/gtest.h>

#include "support/storage_run.hpp"

namespace mirelo::storage {
namespace {

using testing::run;

// Answers with whatever the test set, and remembers what it was asked.
class ScriptedService final : public TwoStepService {
public:
    std::string_view name() const override { return "scripted"; }
    // Records the path exactly as the operator passed it, after normalisation, so tests can
    // compare it in `asked`.
    asio::awaitable<Result<void>> write_if_absent(const std::string& path, std::string bytes) override {
        asked.push_back("write " + path + " " + bytes);
        if (error) co_return std::unexpected(*error);
        co_return Result<void>{};
    }
    // A successful listing holds a single directory entry named by the asked path.
    asio::awaitable<Result<Listing>> list(const std::string& path) override {
        asked.push_back("list " + path);
        if (error) co_return std::unexpected(*error);
        Listing listed;
        listed.add(path, EntryMode::Dir);
        co_return listed;
    }
    // Only stat fails through `stat_error`, so a test can let stat succeed while the following
    // read fails.
    asio::awaitable<Result<std::uint64_t>> stat(const std::string& path) override {
        asked.push_back("stat " + path);
        if (stat_error) co_return std::unexpected(*stat_error);
        co_return size;
    }
    // Returns `content` whatever `wanted` is, which lets tests hand back more or fewer bytes than
    // stat announced.
    asio::awaitable<Result<std::string>> read(const std::string& path, std::uint64_t wanted) override {
        asked.push_back("read " + path + " " + std::to_string(wanted));
        if (error) co_return std::unexpected(*error);
        co_return content;
    }

    // One line per call, in call order: the operation word, the path and any argument.
    std::vector<std::string> asked;
    std::optional<StorageError> error;
    std::optional<StorageError> stat_error;
    std::uint64_t size = 0;
    std::string content;
};

class OperatorTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    // Declared after `service`, so it is built from an already made pointer; the fixture keeps its
    // own copy of that pointer so tests can script the service after the Operator exists.
    Operator op{service};
};

// A trailing slash names a directory, and both write and read refuse it before any service call.
// The write's context already shows the normalised path: ' /d//x.json/ ' loses its spaces, its
// leading slash and the empty segment, but keeps the trailing slash.
TEST_F(OperatorTest, DirectoryPathsAreRefusedWithoutAskingTheService) {
    const Result<void> written = run(op.write_if_absent(" /d//x.json/ ", "b"));
    ASSERT_FALSE(written);
    EXPECT_EQ(
        written.error().text(),
        "IsADirectory (permanent) at Operator::write, context: { service: scripted, path: d/x.json/ } => "
        "write path is a directory");
    const Result<std::string> read = run(op.read("x.json/"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(),
              "IsADirectory (permanent) at read, context: { service: scripted, path: x.json/ } => "
              "read path is a directory");
    EXPECT_TRUE(service->asked.empty());
}

// Trace: '//a//b.json ' becomes 'a/b.json', an empty list path becomes the root '/', and the read
// first stats, then asks for exactly the 2 bytes stat reported.
TEST_F(OperatorTest, PathsReachTheServiceNormalised) {
    ASSERT_TRUE(run(op.write_if_absent("//a//b.json ", "xy")));
    ASSERT_TRUE(run(op.list("")));
    service->size = 2;
    service->content = "xy";
    ASSERT_TRUE(run(op.read("\ta/b.json")));
    EXPECT_EQ(service->asked,
              (std::vector<std::string>{"write a/b.json xy", "list /", "stat a/b.json", "read a/b.json 2"}));
}

// The operator's service and path entries come first and the service's own context follows them.
// An operation the service had already set is kept as a 'called' entry rather than replacing the
// operator's.
TEST_F(OperatorTest, ServiceErrorsGetOperationAndPlaceBeforeTheirOwnContext) {
    service->error = StorageError(ErrorKind::Unexpected, "boom").with_context("listed", "3");
    const Result<Listing> listed = run(op.list("d/"));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().text(),
              "Unexpected (permanent) at list, context: { service: scripted, path: d/, listed: 3 } => boom");

    service->error = StorageError(ErrorKind::PermissionDenied, "permission denied").with_operation("inner");
    const Result<void> written = run(op.write_if_absent("m.json", ""));
    ASSERT_FALSE(written);
    EXPECT_EQ(
        written.error().text(),
        "PermissionDenied (permanent) at write, context: { service: scripted, path: m.json, called: inner } "
        "=> permission denied");
}

// A stat failure is reported at stat with no range. A read failure after a size of 10 carries
// range 0-9, the last byte being the size minus one.
TEST_F(OperatorTest, ReadNamesStatAndReadFailuresApart) {
    service->stat_error = StorageError(ErrorKind::NotFound, "gone");
    Result<std::string> read = run(op.read("m.json"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(),
              "NotFound (permanent) at stat, context: { service: scripted, path: m.json } => gone");

    service->stat_error.reset();
    service->size = 10;
    service->error = StorageError(ErrorKind::Unexpected, "io");
    read = run(op.read("m.json"));
    ASSERT_FALSE(read);
    EXPECT_EQ(
        read.error().text(),
        "Unexpected (permanent) at read, context: { service: scripted, path: m.json, range: 0-9 } => io");
}

// The range runs from 0 to the announced size minus one and is written as '0-' when the size is 0.
// 'expect' and 'actual' give the announced and the returned byte counts.
TEST_F(OperatorTest, ReadInsistsOnTheAnnouncedSize) {
    struct Case {
        const char* name;
        std::uint64_t size;
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"too little", 4, "abc",
         "Unexpected (permanent) at read, context: { service: scripted, path: m.json, range: 0-3, expect: 4, "
         "actual: 3 } => reader got too little data"},
        {"too much", 2, "abc",
         "Unexpected (permanent) at read, context: { service: scripted, path: m.json, range: 0-1, expect: 2, "
         "actual: 3 } => reader got too much data"},
        {"too much for an empty object", 0, "a",
         "Unexpected (permanent) at read, context: { service: scripted, path: m.json, range: 0-, expect: 0, "
         "actual: 1 } => reader got too much data"},
        {"exact", 3, "abc", ""},
        {"exactly empty", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->size = c.size;
        service->content = c.content;
        const Result<std::string> read = run(op.read("m.json"));
        // An empty expected text marks a case that must succeed and return the content unchanged.
        if (c.expected.empty()) {
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_EQ(*read, c.content);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().text(), c.expected);
        }
    }
}

}  // namespace
}  // namespace mirelo::storage
