// Runs the built program and compares standard output, standard error and the exit status
// exactly, for the failures a user can cause and the edge cases of the entry and the drivers.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_binary.hpp"
#include "support/storage_fork.hpp"

namespace mirelo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

class CliTest : public ::testing::Test {
protected:
    std::string room() const { return m_dir / "room"; }

    RunResult say(std::vector<std::string> extra, RunOptions options = {}) {
        options.args = {"say", room(), "--as", "alice"};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        return run_cli(options);
    }

    RunResult hear(const std::string& speaker, RunOptions options = {}) {
        options.args.insert(options.args.begin(), {"hear", room(), "--as", speaker});
        return run_cli(options);
    }

    // The one message file of the room.
    std::string only_message() const {
        const auto names = list_dir(room());
        EXPECT_EQ(names.size(), 1U);
        return names.empty() ? std::string() : read_file(room() + "/" + names.front());
    }

    // The body field of a record (the bodies used here need no escapes but "\n").
    static std::string body_of(const std::string& record) {
        const auto start = record.find("\"body\":\"") + 8;
        return record.substr(start, record.rfind('"') - start);
    }

    TempDir m_dir;
};

void expect_success(const RunResult& r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, SayPrintsExactlyTheStoredRecordAndALineFeed) {
    const RunResult r = say({"hello", "world"});
    expect_success(r);
    const std::string stored = only_message();
    EXPECT_EQ(r.out, stored + "\n");
    EXPECT_EQ(body_of(stored), "hello world");
}

TEST_F(CliTest, BodyWithLineBreaksPrintsAsOneLine) {
    const RunResult r = say({"-b", "one\ntwo"});
    expect_success(r);
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(body_of(only_message()), "one\\ntwo");
}

TEST_F(CliTest, BodySources) {
    write_file(m_dir / "a.txt", "file text\n");
    write_file(m_dir / "bom.txt", "\xEF\xBB\xBFmarked");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdin_data;
        std::string body;  // as the record escapes it
    };
    const std::vector<Case> cases = {
        {"same file twice is read twice",
         {"-f", m_dir / "a.txt", "-f", m_dir / "a.txt"},
         "",
         "file text\\n\\nfile text\\n"},
        {"file ending in a line break keeps it", {"-f", m_dir / "a.txt"}, "", "file text\\n"},
        {"byte-order mark is kept", {"-f", m_dir / "bom.txt"}, "", "\xEF\xBB\xBFmarked"},
        {"stdin read to its end", {"--stdin"}, "piped\ninput", "piped\\ninput"},
        {"stdin through -b -", {"-b", "-"}, "dash", "dash"},
        {"empty stdin is an empty chunk", {"--stdin"}, "", ""},
        {"words, then bodies, then files, then stdin",
         {"--stdin", "-f", m_dir / "a.txt", "-b", "b", "w"},
         "in",
         "w\\nb\\nfile text\\n\\nin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunOptions options;
        options.args = {"say", dir / "room", "--as", "alice"};
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        options.stdin_data = c.stdin_data;
        const RunResult r = run_cli(options);
        expect_success(r);
        EXPECT_EQ(body_of(r.out.substr(0, r.out.size() - 1)), c.body);
    }
}

TEST_F(CliTest, StdinOfTwoPiecesAndMoreArrivesWhole) {
    std::string input;
    for (int i = 0; input.size() < 5 * 1024 * 1024; ++i) input += "line " + std::to_string(i) + "\\";
    RunOptions options;
    options.stdin_data = input;
    const RunResult r = say({"--stdin"}, options);
    expect_success(r);
    // Every backslash is escaped once in the record.
    std::string escaped;
    for (char c : input) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_TRUE(body_of(only_message()) == escaped);
}

TEST_F(CliTest, OutputOverTwoMebibytesArrivesCompleteAndInOrder) {
    std::string body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i) body += std::to_string(i) + " ";
    write_file(m_dir / "big.txt", body);
    const RunResult said = say({"-f", m_dir / "big.txt"});
    expect_success(said);
    EXPECT_TRUE(said.out == only_message() + "\n");
    const RunResult heard = hear("bob");
    expect_success(heard);
    EXPECT_TRUE(heard.out == said.out);
}

// Under the address sanitizer, adds `option` to the child's sanitizer settings.
void add_sanitizer_option([[maybe_unused]] RunOptions& options, [[maybe_unused]] const std::string& option) {
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":" + option);
#endif
}

// The largest memory a run of the program took, in KiB, and what it printed.
std::pair<long, RunResult> with_peak_memory(const std::function<RunResult()>& run) {
    RunResult result;
    // In a child of its own, whose only child is this run.
    const std::string peak = mirelo::testing::in_child([&] {
        result = run();
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        return std::to_string(usage.ru_maxrss) + " " + std::to_string(result.status) + " " +
               std::to_string(result.err.size()) + " " + result.err + result.out;
    });
    std::size_t at = 0;
    const auto next_number = [&] {
        const std::size_t end = peak.find(' ', at);
        const std::string number = peak.substr(at, end - at);
        at = end + 1;
        return std::stol(number);
    };
    const long kib = next_number();
    result.status = static_cast<int>(next_number());
    const auto err_size = static_cast<std::size_t>(next_number());
    result.err = peak.substr(at, err_size);
    result.out = peak.substr(at + err_size);
    return {kib, result};
}

// The most bytes a record may take.
constexpr long k_record_limit = 64L << 20;

// A refused body or record takes less than three times the record limit, whatever its input.
// ThreadSanitizer maps shadow memory beside every byte the program touches, several times its
// size, so under it a peak says nothing of the program's own and is not held to the bound.
void expect_refusal_peak_in_bound([[maybe_unused]] long peak_kib) {
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak_kib, 3 * k_record_limit / 1024) << "KiB";
#endif
}

// Files far larger than any record, which take no disk space (sparse), are skipped unread: the
// run's memory does not grow with them. A record above the limit is never stored.
TEST_F(CliTest, RecordsAreBoundedInSize) {
    const RunResult said = say({"small"});
    expect_success(said);
    const auto [plain_peak, plain] = with_peak_memory([&] { return hear("bob"); });
    EXPECT_EQ(plain.out, said.out);

    for (const auto& [id, size] : {std::pair{"019b0000-0000-7000-8000-000000000001", off_t{1} << 30},
                                   {"019b0000-0000-7000-8000-000000000002", off_t{1} << 40}}) {
        const std::string path = room() + "/" + id + ".mallory.json";
        write_file(path, "");
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
    }
    const auto [sparse_peak, sparse] = with_peak_memory([&] { return hear("bob"); });
    EXPECT_EQ(sparse.status, 0);
    EXPECT_TRUE(sparse.out == said.out) << sparse.out.size() << " bytes";
    EXPECT_LT(sparse_peak, plain_peak + 32 * 1024) << "KiB";

    // A body of exactly the limit is read, and its record refused by its size, before it is
    // built: memory stays far below that of a record six times the body, every byte escaped.
    write_file(m_dir / "body.txt", std::string(64 * 1024 * 1024, 'b'));
    const std::string escaped_body = m_dir / "nul.txt";
    write_file(escaped_body, "");
    ASSERT_EQ(::truncate(escaped_body.c_str(), k_record_limit), 0);
    struct Case {
        std::string name;
        std::string body_file;
        std::string record_size;  // a pattern
    };
    const Case cases[] = {
        {"no escape", m_dir / "body.txt", "6710[0-9]{4}"},
        {"every byte escaped in six", escaped_body, "4026533[0-9]{2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [peak, refused] = with_peak_memory([&] { return say({"-f", c.body_file}); });
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.out.empty()) << refused.out.size() << " bytes";
        EXPECT_THAT(refused.err,
                    MatchesRegex(
                        "Error: Storage operation failed\n"
                        "\n"
                        "Caused by:\n"
                        "    Unsupported \\(permanent\\) at Operator::write, context: \\{ service: fs, path: "
                        "[0-9a-f-]{36}\\.alice\\.json \\} => record of " +
                        c.record_size + " bytes is larger than the limit of 64 MiB\n"));
        expect_refusal_peak_in_bound(peak);
        EXPECT_EQ(list_dir(room()).size(), 3U);
    }
}

// A body above the record limit could never be stored: reading stops as soon as the sources
// together pass it, however much more they would give, and the room is never opened.
TEST_F(CliTest, BodiesAboveTheRecordLimitAreRefusedBeforeTheRoomIsOpened) {
    const std::string short_of_limit = m_dir / "short.txt";
    write_file(short_of_limit, "");
    ASSERT_EQ(::truncate(short_of_limit.c_str(), k_record_limit - 10), 0);
    const std::string then_pass_on = "exec \"$0\" \"$@\"";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> wrapper;
    };
    const Case cases[] = {
        {"endless file", {"-f", "/dev/zero"}, {}},
        {"endless standard input", {"--stdin"}, {"sh", "-c", then_pass_on + " </dev/zero"}},
        {"200 MB through a pipe",
         {"--stdin"},
         {"sh", "-c", "head -c 200000000 /dev/zero 2>/dev/null | " + then_pass_on}},
        {"sources passing it only by the line feed that joins them",
         {"-b", "0123456789", "-f", short_of_limit},
         {}},
        {"a source after the limit is never opened",
         {"-b", "0123456789", "-f", short_of_limit, "-f", m_dir / "missing"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.wrapper = c.wrapper;
        // The sanitizer would hold on to every buffer freed as the input grew: only what the
        // program itself holds counts.
        add_sanitizer_option(options, "quarantine_size_mb=0");
        const auto [peak, r] = with_peak_memory([&] { return say(c.args, options); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: body is larger than the limit of 64 MiB\n");
        EXPECT_FALSE(std::filesystem::exists(room()));
        expect_refusal_peak_in_bound(peak);
    }
}

// A NUL byte would end the path early, at another directory than the one named.
TEST_F(CliTest, RoomPathWithANulByteIsRefused) {
    RunOptions options;
    options.args = {"say", "fs://" + (m_dir / "named%00evil"), "--as", "alice", "hi"};
    const RunResult r = run_cli(options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: Storage operation failed\n\nCaused by:\n    ConfigInvalid (permanent) at  => root path "
              "contains a NUL byte\n");
    EXPECT_TRUE(list_dir(m_dir.path()).empty());
}

// A parent may hand over its pipes non-blocking and read them slowly, or write its input late:
// the program waits for each stream to be ready, and every byte arrives, in order.
TEST_F(CliTest, NonBlockingStandardStreamsAreWaitedFor) {
    RunOptions slow;
    slow.nonblocking_stdio = true;
    slow.slow_reader = true;

    std::string body;
    for (int i = 0; body.size() < 300 * 1024; ++i) body += std::to_string(i) + " ";
    write_file(m_dir / "body.txt", body);
    const RunResult said = say({"-f", m_dir / "body.txt"});
    expect_success(said);
    const RunResult heard = hear("bob", slow);
    expect_success(heard);
    EXPECT_TRUE(heard.out == said.out) << heard.out.size() << " bytes of " << said.out.size();

    // The error report goes through the same writer.
    const std::string after(100 * 1024, 'z');
    RunOptions slow_report = slow;
    slow_report.args = {"--after", after};
    const RunResult refused = hear("bob", slow_report);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err == "Error: message id must be a UUIDv7: " + after + "\n")
        << refused.err.size() << " bytes";

    RunOptions late_input;
    late_input.nonblocking_stdio = true;
    late_input.stdin_pause = std::chrono::milliseconds(300);
    late_input.stdin_data = "written late";
    const RunResult late = say({"--stdin"}, late_input);
    expect_success(late);
    EXPECT_EQ(body_of(late.out.substr(0, late.out.size() - 1)), "written late");
}

TEST_F(CliTest, HearPrintsOneLinePerRecordAndNothingWhenEmpty) {
    for (const char* word : {"one", "two", "three"}) ASSERT_EQ(say({word}).status, 0);
    const RunResult own = hear("alice");
    expect_success(own);
    EXPECT_EQ(own.out, "");
    const RunResult other = hear("bob");
    expect_success(other);
    const auto names = list_dir(room());
    ASSERT_EQ(names.size(), 3U);
    std::string expected;
    for (const auto& name : names) expected += read_file(room() + "/" + name) + "\n";
    EXPECT_EQ(other.out, expected);
}

// Failures that end the command before the room is opened leave nothing behind.
TEST_F(CliTest, FailuresBeforeTheRoomIsOpened) {
    write_file(m_dir / "latin1.txt", "caf\xE9");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdin_data;
        std::string err;
    };
    const std::string not_found = "Error: No such file or directory (os error 2)\n";
    const std::vector<Case> cases = {
        {"missing file", {"say", room(), "--as", "a", "-f", m_dir / "missing"}, "", not_found},
        {"directory",
         {"say", room(), "--as", "a", "-f", m_dir.path()},
         "",
         "Error: Is a directory (os error 21)\n"},
        {"file not UTF-8",
         {"say", room(), "--as", "a", "-f", m_dir / "latin1.txt"},
         "",
         "Error: stream did not contain valid UTF-8\n"},
        {"stdin not UTF-8",
         {"say", room(), "--as", "a", "--stdin"},
         "\xFF\xFE",
         "Error: stream did not contain valid UTF-8\n"},
        {"stdin read, then the file fails",
         {"say", room(), "--as", "a", "-b", "-", "-f", m_dir / "missing"},
         "consumed",
         not_found},
        {"no body",
         {"say", room(), "--as", "a"},
         "",
         "Error: message body is required; pass positional text, --body/-b, --file/-f, or --stdin\n"},
        {"stdin twice",
         {"say", room(), "--as", "a", "--stdin", "-b", "-"},
         "",
         "Error: message body can read stdin only once\n"},
        {"after not an id",
         {"hear", room(), "--as", "a", "--after", "not-an-id"},
         "",
         "Error: message id must be a UUIDv7: not-an-id\n"},
        {"after of another version",
         {"hear", room(), "--as", "a", "--after", "67e55044-10b1-426f-9247-bb680e5fe0c8"},
         "",
         "Error: message id must be a UUIDv7: 67e55044-10b1-426f-9247-bb680e5fe0c8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.args = c.args;
        options.stdin_data = c.stdin_data;
        const RunResult r = run_cli(options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(room()));
    }
}

TEST_F(CliTest, RefusedSpeakerLeavesTheNewRoomEmpty) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"say, empty speaker", {"say", room(), "--as", "", "hi"}, "Error: speaker must not be empty\n"},
        {"say, no path-safe character",
         {"say", room(), "--as", "!!", "hi"},
         "Error: speaker must contain at least one path-safe character: A-Z, a-z, 0-9, '_' or '-'\n"},
        {"hear, empty speaker", {"hear", room(), "--as", ""}, "Error: speaker must not be empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(room());
        RunOptions options;
        options.args = c.args;
        const RunResult r = run_cli(options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(std::filesystem::is_directory(room()));
        EXPECT_TRUE(list_dir(room()).empty());
    }
}

TEST_F(CliTest, UnknownSchemeShowsOneUnnumberedCause) {
    RunOptions options;
    options.args = {"say", "ftp://x", "--as", "a", "hi"};
    const RunResult r = run_cli(options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err,
                StartsWith("Error: Storage operation failed\n\nCaused by:\n    Unsupported (permanent) at "));
    EXPECT_THAT(r.err, MatchesRegex("[^\n]*\n\n[^\n]*\n    [^\n]*scheme is not registered\n"));
}

// The S3 service is a module that the program loads on its first S3 room; the region check
// below is the module's own, so reaching it shows that the module loaded into the program.
TEST_F(CliTest, S3RoomsLoadTheServiceModule) {
    RunOptions options;
    options.args = {"hear", "s3://bucket/room", "--as", "a"};
    options.env = {{"AWS_REGION", ""}, {"AWS_DEFAULT_REGION", ""}};
    const RunResult r = run_cli(options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(
        r.err, HasSubstr("ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => region is "
                         "missing"));
}

// International domain names need libidn2, which is loaded only for them: a local room maps
// neither it nor the libunistring under it.
TEST_F(CliTest, LocalRoomsLoadNoDomainNameLibrary) {
    RunOptions options;
    options.env = {{"LD_DEBUG", "files"}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"say", room(), "--as", "alice", "hi"},
          std::vector<std::string>{"hear", "fs://" + room(), "--as", "bob"}}) {
        SCOPED_TRACE(args.front());
        options.args = args;
        const RunResult r = run_cli(options);
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.err, HasSubstr("calling init"));  // the loader did report what it loaded
        EXPECT_THAT(r.err, Not(HasSubstr("libidn2")));
        EXPECT_THAT(r.err, Not(HasSubstr("libunistring")));
    }
}

TEST_F(CliTest, MissingS3ModuleIsAStorageError) {
    // A copy of the program with no module beside it.
    ASSERT_EQ(::mkdir((m_dir / "bin").c_str(), 0755), 0);
    const std::string copy = m_dir / "bin/mirelo-cli";
    std::filesystem::copy_file(MIRELO_CLI_BINARY, copy);
    RunOptions options;
    options.args = {"say", "s3://bucket/room?region=eu-west-1", "--as", "a", "hi"};
    const RunResult r = run_program(copy, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string source =
        m_dir / "bin/" MIRELO_S3_MODULE ": cannot open shared object file: No such file or directory";
    EXPECT_EQ(r.err,
              "Error: Storage operation failed\n\nCaused by:\n"
              "    0: Unexpected (permanent) at  => failed to load the S3 service, source: " +
                  source +
                  "\n"
                  "    1: " +
                  source + "\n");
}

TEST_F(CliTest, PermissionDeniedShowsTwoNumberedCauses) {
    // Everyone may enter the test directory; nobody but root may write in the room.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(room().c_str(), 0755), 0);
    RunOptions options;
    options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const RunResult r = say({"hi"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(
        r.err,
        MatchesRegex("Error: Storage operation failed\n"
                     "\n"
                     "Caused by:\n"
                     "    0: PermissionDenied \\(permanent\\) at write, context: \\{ service: fs, path: "
                     "[0-9a-f-]{36}\\.alice\\.json \\} => permission denied, source: Permission denied "
                     "\\(os error 13\\)\n"
                     "    1: Permission denied \\(os error 13\\)\n"));
    EXPECT_TRUE(list_dir(room()).empty());
}

TEST_F(CliTest, ClosedStandardDescriptorsAreReopened) {
    RunOptions closed_out;
    closed_out.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >&-"};
    expect_success(say({"into", "the", "void"}, closed_out));
    EXPECT_EQ(list_dir(room()).size(), 1U);

    RunOptions all_closed;
    all_closed.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-"};
    EXPECT_EQ(say({"again"}, all_closed).status, 0);
    EXPECT_EQ(list_dir(room()).size(), 2U);

    RunOptions closed_err;
    closed_err.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" 2>&-"};
    const RunResult failed = say({"-f", m_dir / "missing"}, closed_err);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "");
}

// The run starts with the broken-pipe signal at its default (run_binary.cpp): the program sets
// it aside itself, or it would die of it silently.
TEST_F(CliTest, WritingToAPipeWithoutReaderFailsButTheMessageStays) {
    RunOptions options;
    options.stdout_without_reader = true;
    const RunResult r = say({"hi"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Broken pipe (os error 32)\n");
    EXPECT_EQ(list_dir(room()).size(), 1U);

    const RunResult heard = hear("bob", options);
    EXPECT_EQ(heard.status, 1);
    EXPECT_EQ(heard.err, "Error: Broken pipe (os error 32)\n");
}

// Past the file-size limit the record's write fails, with the file-size signal at its default in
// the run as in a fresh process; the part written stays, as after a full disk.
TEST_F(CliTest, WritingPastTheFileSizeLimitIsAFailedWrite) {
    RunOptions options;
    options.wrapper = {"sh", "-c", "ulimit -f 4; exec \"$0\" \"$@\""};
    const std::string body(10000, 'x');
    const RunResult r = say({"-b", body}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err,
                MatchesRegex("Error: Storage operation failed\n"
                             "\n"
                             "Caused by:\n"
                             "    0: Unexpected \\(temporary\\) at write, context: \\{ service: fs, path: "
                             "[0-9a-f-]{36}\\.alice\\.json, size: [0-9]+, written: [0-9]+ \\} => file too "
                             "large, source: File too large \\(os error 27\\)\n"
                             "    1: File too large \\(os error 27\\)\n"));
    ASSERT_EQ(list_dir(room()).size(), 1U);
    const std::string partial = only_message();
    EXPECT_GT(partial.size(), 0U);
    EXPECT_LT(partial.size(), body.size());
}

TEST_F(CliTest, StackTraceSettingsOfTheErrorReport) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> env;
        bool trace;
    };
    const std::vector<Case> cases = {
        {"neither set", {}, false},
        {"general 1", {{"MIRELO_BACKTRACE", "1"}}, true},
        {"general 0", {{"MIRELO_BACKTRACE", "0"}}, false},
        {"general full", {{"MIRELO_BACKTRACE", "full"}}, true},
        {"library 0 wins over general 1", {{"MIRELO_LIB_BACKTRACE", "0"}, {"MIRELO_BACKTRACE", "1"}}, false},
        {"library 1 wins over general 0", {{"MIRELO_LIB_BACKTRACE", "1"}, {"MIRELO_BACKTRACE", "0"}}, true},
        {"library 1 alone", {{"MIRELO_LIB_BACKTRACE", "1"}}, true},
        {"library empty turns it on", {{"MIRELO_LIB_BACKTRACE", ""}}, true},
    };
    const std::string first_line = "Error: message id must be a UUIDv7: x\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.env = c.env;
        options.args = {"--after", "x"};
        const RunResult r = hear("bob", options);
        EXPECT_EQ(r.status, 1);
        if (c.trace) {
            EXPECT_THAT(r.err, StartsWith(first_line + "\nStack backtrace:\n"));
            EXPECT_GT(r.err.size(), first_line.size() + 19);
            EXPECT_NE(r.err[r.err.size() - 2], '\n');
            EXPECT_EQ(r.err.back(), '\n');
            EXPECT_NE(r.err[r.err.size() - 2], ' ');
        } else {
            EXPECT_EQ(r.err, first_line);
        }
        // Success writes nothing to standard error, whatever the settings.
        options.args.clear();
        expect_success(hear("bob", options));
    }
}

// The worker-count setting is the one internal failure a user can cause on purpose.
const std::string k_failure_head = "\nthread 'main' \\([0-9]+\\) failed at [^\n]*:[0-9]+:[0-9]+:\n";

TEST_F(CliTest, WorkerCountSetting) {
    struct Case {
        std::string name;
        std::string value;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"four", "4", true},
        {"plus sign", "+4", true},
        {"leading zeros", "004", true},
        {"zero", "0", false},
        {"plus zero", "+0", false},
        {"empty", "", false},
        {"blank before", " 4", false},
        {"blank after", "4 ", false},
        {"minus", "-1", false},
        {"lone plus", "+", false},
        {"letters", "four", false},
        {"two to the 64", "18446744073709551616", false},
        {"two plus signs", "++4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(room());
        RunOptions options;
        options.env = {{"MIRELO_WORKER_THREADS", c.value}};
        const RunResult r = hear("bob", options);
        if (c.valid) {
            expect_success(r);
            continue;
        }
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err,
                    MatchesRegex(
                        k_failure_head +
                        "MIRELO_WORKER_THREADS must be a whole number greater than 0 \\(an optional '\\+' "
                        "and digits\\), got \"[^\n]*\"\n"
                        "note: run with `MIRELO_BACKTRACE=1` environment variable to display a backtrace\n"));
        EXPECT_THAT(r.err, HasSubstr("got \"" + c.value + "\"\n"));
        EXPECT_FALSE(std::filesystem::exists(room()));
    }
}

TEST_F(CliTest, StackTraceSettingsOfTheInternalFailureReport) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> env;
        std::string tail;  // what follows the failure text
    };
    const std::string hint =
        "note: run with `MIRELO_BACKTRACE=1` environment variable to display a backtrace\n";
    const std::vector<Case> cases = {
        {"not set: the hint", {}, hint},
        {"0: the hint", {{"MIRELO_BACKTRACE", "0"}}, hint},
        {"library setting does not count", {{"MIRELO_LIB_BACKTRACE", "1"}}, hint},
        {"1: short trace and a hint on full",
         {{"MIRELO_BACKTRACE", "1"}, {"MIRELO_LIB_BACKTRACE", "0"}},
         "stack backtrace:\n( *[0-9]+: [^\n]*\n)+"
         "note: Some details are omitted, run with `MIRELO_BACKTRACE=full` for a verbose backtrace.\n"},
        {"full: the full trace",
         {{"MIRELO_BACKTRACE", "full"}},
         "stack backtrace:\n( *[0-9]+: [^\n]*\n +at [^\n]*\n)+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.env = c.env;
        options.env.emplace_back("MIRELO_WORKER_THREADS", "0");
        const RunResult r = hear("bob", options);
        EXPECT_EQ(r.status, 101);
        const bool hint_case = c.tail == hint;
        EXPECT_THAT(r.err, MatchesRegex(k_failure_head + "[^\n]*\n" +
                                        (hint_case ? "note: run with `MIRELO_BACKTRACE=1` "
                                                     "environment variable to display a "
                                                     "backtrace\n"
                                                   : c.tail)));
    }
}

TEST_F(CliTest, RunTimeThatCannotBeBuiltIsAnInternalFailure) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers test memory through a pipe, which this descriptor limit refuses; they
    // then report every virtual call as invalid. The debug build runs this case.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    RunOptions options;
    // Room for the loader and little else: the reactor's descriptors are refused.
    options.wrapper = {"sh", "-c", "ulimit -n 4; exec \"$0\" \"$@\""};
    const RunResult r = hear("bob", options);
    EXPECT_EQ(r.status, 101);
    EXPECT_THAT(
        r.err,
        MatchesRegex(k_failure_head +
                     "Failed building the Runtime: Os \\{ code: 24, kind: [A-Za-z]+, message: \"Too many "
                     "open files\" \\}\n"
                     "note: [^\n]*\n"));
}

// Runs with the library that counts the threads the program starts (written to `count_file`)
// and, with a limit, makes the system refuse any beyond it, as at the process's thread limit.
RunOptions thread_shim(const std::string& workers, const std::string& count_file,
                       const std::string& limit = "") {
    RunOptions options;
    options.env = {{"LD_PRELOAD", MIRELO_PTHREAD_SHIM},
                   {"PTHREAD_COUNT_FILE", count_file},
                   {"MIRELO_WORKER_THREADS", workers}};
    if (!limit.empty()) options.env.emplace_back("PTHREAD_LIMIT", limit);
    // The sanitizer's run time is then no longer the first library loaded.
    add_sanitizer_option(options, "verify_asan_link_order=0");
    return options;
}

// The worker threads and one pool thread, which serves every job of the run: a job handed over
// as soon as the last one is done must find that thread rather than start another.
TEST_F(CliTest, ARunStartsTheWorkersAndOnePoolThread) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(say({"message", std::to_string(i)}).status, 0);
    const std::string count_file = m_dir / "threads";
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        const RunResult heard = hear("bob", thread_shim("3", count_file));
        expect_success(heard);
        EXPECT_EQ(std::count(heard.out.begin(), heard.out.end(), '\n'), 50);
        EXPECT_EQ(read_file(count_file), "4\n");
    }
    expect_success(say({"one", "more"}, thread_shim("3", count_file)));
    EXPECT_EQ(read_file(count_file), "4\n");
}

// The system refuses a thread when the run time needs one: an internal failure on the main
// thread, status 101, whether the run time is being built or the main task hands over a job.
TEST_F(CliTest, NoThreadAtTheThreadLimitIsAnInternalFailure) {
    ASSERT_EQ(say({"hi"}).status, 0);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string limit;
        std::string text;
    };
    const std::string refused =
        ": Os \\{ code: 11, kind: WouldBlock, message: \"Resource temporarily unavailable\" \\}\n";
    const std::vector<Case> cases = {
        {"no worker", {"hear", room(), "--as", "bob"}, "0", "OS can't spawn worker thread" + refused},
        {"one worker of two", {"hear", room(), "--as", "bob"}, "1", "OS can't spawn worker thread" + refused},
        {"no pool thread for hear",
         {"hear", room(), "--as", "bob"},
         "2",
         "OS can't spawn a thread for blocking work" + refused},
        {"no pool thread for say",
         {"say", room(), "--as", "carol", "hi"},
         "2",
         "OS can't spawn a thread for blocking work" + refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options = thread_shim("2", m_dir / "threads", c.limit);
        options.args = c.args;
        const RunResult r = run_cli(options);
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, MatchesRegex(k_failure_head + c.text +
                                        "note: run with `MIRELO_BACKTRACE=1` environment variable to "
                                        "display a backtrace\n"));
    }
    EXPECT_EQ(list_dir(room()).size(), 1U);
}

}  // namespace
}  // namespace mirelo::testing
