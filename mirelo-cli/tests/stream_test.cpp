#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <mirelo/body.hpp>
#include <mirelo/message.hpp>
#include <mirelo/panic.hpp>
#include <mirelo/task.hpp>

#include "io/input.hpp"
#include "io/output.hpp"
#include "io/stream_pieces.hpp"
#include "read_body.hpp"
#include "run_binary.hpp"
#include "support/storage_run.hpp"

namespace mirelo::cli {
namespace {

using mirelo::testing::run;

// A pool that has shut down: every job is dropped without running.
class DroppingPool final : public BlockingPool {
public:
    void submit(BlockingJob& job) override { job.complete(false); }
};

class StreamTest : public ::testing::Test {
protected:
    void TearDown() override { set_blocking_pool(nullptr); }
    testing::TempDir m_dir;
};

std::string error_text(const std::expected<std::string, GenericError>& result) {
    return result ? "ok: " + *result : result.error().error().text();
}

TEST_F(StreamTest, JobsWithoutAResult) {
    testing::write_file(m_dir / "a.txt", "text");
    DroppingPool pool;
    set_blocking_pool(&pool);
    const std::vector<MessageBodyInput> file = {{MessageBodyInput::File{m_dir / "a.txt"}}};
    const std::vector<MessageBodyInput> stdin_source = {{MessageBodyInput::Stdin{}}};
    EXPECT_EQ(error_text(run(read_body(file))), "background task failed");
    EXPECT_EQ(error_text(run(read_body(stdin_source))), "task was cancelled");
    const std::string bytes = "out";
    const auto written = run(write_stdout(bytes));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "task was cancelled");
    EXPECT_EQ(stream_join_error(JoinError::Panicked).text(), "task ended in an internal failure");
}

TEST_F(StreamTest, ReadBodyJoinsInOrderAndStopsAtTheFirstFailure) {
    testing::write_file(m_dir / "a.txt",
                        "\xEF\xBB\xBF"
                        "first\r\n");
    testing::write_file(m_dir / "bad.txt", "\xC0\xAF");
    using Input = MessageBodyInput;
    struct Case {
        std::string name;
        std::vector<Input> inputs;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"text and file, kept byte for byte",
         {{Input::Text{"t"}}, {Input::File{m_dir / "a.txt"}}},
         "ok: t\n\xEF\xBB\xBF"
         "first\r\n"},
        {"missing file after text",
         {{Input::Text{"t"}}, {Input::File{m_dir / "missing"}}},
         "No such file or directory (os error 2)"},
        {"directory", {{Input::File{m_dir.path()}}}, "Is a directory (os error 21)"},
        {"not UTF-8", {{Input::File{m_dir / "bad.txt"}}}, "stream did not contain valid UTF-8"},
        {"empty file", {{Input::File{"/dev/null"}}}, "ok: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(run(read_body(c.inputs))), c.expected);
    }
}

// A file of the given size that takes no disk space.
std::string sparse_file(const testing::TempDir& dir, const std::string& name, off_t size) {
    const std::string path = dir / name;
    testing::write_file(path, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

// The body is bounded as a whole, the line feeds that join its chunks included: reading stops
// at the first source that takes it past the limit, and no later source is opened.
TEST_F(StreamTest, ReadBodyStopsAsSoonAsTheSourcesTogetherPassTheLimit) {
    constexpr auto k_limit = static_cast<off_t>(k_max_record_size);
    const std::string at_limit = sparse_file(m_dir, "at-limit", k_limit);
    const std::string short_of_limit = sparse_file(m_dir, "short-of-limit", k_limit - 2);
    const std::string huge = sparse_file(m_dir, "huge", off_t{1} << 40);
    using Input = MessageBodyInput;
    struct Case {
        std::string name;
        std::vector<Input> inputs;
        std::string expected;
    };
    const std::string refused = "body is larger than the limit of 64 MiB";
    const std::string limit_read = "ok: " + std::to_string(k_max_record_size) + " bytes";
    const std::vector<Case> cases = {
        {"file at the limit", {{Input::File{at_limit}}}, limit_read},
        {"text, line feed and file at the limit",
         {{Input::Text{"a"}}, {Input::File{short_of_limit}}},
         limit_read},
        {"one byte more", {{Input::Text{"ab"}}, {Input::File{short_of_limit}}}, refused},
        {"an empty source after a body at the limit", {{Input::File{at_limit}}, {Input::Text{""}}}, refused},
        {"a source after the limit is never opened",
         {{Input::File{at_limit}}, {Input::File{m_dir / "missing"}}},
         refused},
        {"text alone", {{Input::Text{std::string(k_max_record_size + 1, 't')}}}, refused},
        {"endless file", {{Input::File{"/dev/zero"}}}, refused},
        {"file far larger than memory", {{Input::File{huge}}}, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body = run(read_body(c.inputs));
        EXPECT_EQ(body ? "ok: " + std::to_string(body->size()) + " bytes" : body.error().error().text(),
                  c.expected);
    }
}

// Each file's text holds what was read and little more, however small, and a large one takes
// one buffer of its size: neither many small files nor one large file may cost more.
TEST_F(StreamTest, FilesAreReadWholeIntoBuffersOfTheirSize) {
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
    testing::write_file(m_dir / "big.txt", big);
    testing::write_file(m_dir / "empty.txt", "");
    testing::write_file(m_dir / "small.txt", std::string(100, 's'));
    struct Case {
        std::string name;
        std::string path;
        std::optional<std::string> expected;  // none when the content changes from read to read
    };
    const Case cases[] = {
        {"empty", m_dir / "empty.txt", ""},
        {"small", m_dir / "small.txt", std::string(100, 's')},
        {"large", m_dir / "big.txt", big},
        // Its size is given as 0: the buffer grows with what is read.
        {"size unknown beforehand", "/proc/self/smaps", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = run(read_file_text(c.path, big.size()));
        ASSERT_TRUE(text.has_value()) << text.error().text();
        if (c.expected) {
            EXPECT_TRUE(*text == *c.expected) << text->size() << " bytes";
        }
        EXPECT_LE(text->capacity(), text->size() + 64);
    }
}

enum class Piped { Stdin, NamedPipe };

// The text `source` gives while another thread writes `bytes` into it and closes it: standard
// input, or a named pipe read as a file, whose size nobody knows beforehand.
std::expected<std::string, IoError> read_piped(Piped source, const std::string& bytes, std::size_t max_size,
                                               const testing::TempDir& dir) {
    if (source == Piped::NamedPipe) {
        const std::string path = dir / "fifo";
        ::unlink(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        });
        auto text = run(read_file_text(path, max_size));
        writer.join();
        return text;
    }
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int saved_stdin = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    std::thread writer([&] {
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
    });
    auto text = run(read_stdin_text(max_size));
    writer.join();
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    return text;
}

// An input that fills its bound exactly is read whole, and its buffer holds it and the byte
// that would have told that it goes on, never double that for the one byte.
TEST_F(StreamTest, PipedInputAtItsBoundTakesNoMoreThanTheBound) {
    struct Case {
        std::string name;
        Piped source;
        std::size_t max_size;
    };
    const Case cases[] = {
        {"standard input, one first read", Piped::Stdin, 8 * 1024},
        {"standard input, a power of two", Piped::Stdin, 256 * 1024},
        {"standard input, an odd size", Piped::Stdin, 300001},
        // Its text is trimmed to size once read: only that it is read whole shows here.
        {"named pipe", Piped::NamedPipe, 256 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes(c.max_size, 'p');
        const auto text = read_piped(c.source, bytes, c.max_size, m_dir);
        ASSERT_TRUE(text.has_value()) << text.error().text();
        EXPECT_TRUE(*text == bytes) << text->size() << " bytes";
        EXPECT_LE(text->capacity(), c.max_size + 1);
    }
}

// One byte past the bound must stay countable: a bound at the largest size is a caller's fault.
TEST_F(StreamTest, ABoundAtTheLargestSizeIsAnInternalFailure) {
    constexpr std::size_t k_largest = std::numeric_limits<std::size_t>::max();
    EXPECT_THROW(run(read_stdin_text(k_largest)), Panic);
    EXPECT_THROW(run(read_file_text("/dev/null", k_largest)), Panic);
}

}  // namespace
}  // namespace mirelo::cli
