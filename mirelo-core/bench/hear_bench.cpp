// hear over a local room of 10,000 messages of about 300 bytes, against the floor of the same
// work done with plain system calls in the same run: listing the directory and reading every
// file whole (no bound), and a bare listing (a bound at the newest id, so nothing is read).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <mirelo/ids.hpp>
#include <mirelo/json.hpp>
#include <mirelo/room.hpp>
#include <mirelo/storage/fs.hpp>

namespace {

constexpr int k_messages = 10'000;

void write_file(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

// The room, made once for all benchmarks and removed at exit.
struct Room {
    std::string path;
    mirelo::MessageId newest;

    Room() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirelo-hear-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        const char* speakers[] = {"alice", "bob", "carol"};
        for (int i = 0; i < k_messages; ++i) {
            newest = mirelo::new_message_id();
            const mirelo::Message record{.version = 1,
                                         .id = mirelo::id_text(newest),
                                         .speaker = speakers[i % 3],
                                         .created_at = "2026-01-01T12:00:00.123456789Z",
                                         .body = std::string(170, static_cast<char>('a' + i % 26))};
            write_file(path + "/" + mirelo::message_file_name(record.id, record.speaker),
                       mirelo::message_to_json(record).value());
        }
        // The files just written go to disk now, not in the background during the first runs,
        // which would then be timed against a busy file system.
        const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0 || ::syncfs(dir) != 0) throw std::runtime_error("cannot sync " + path);
        ::close(dir);
    }
    ~Room() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const Room& room() {
    static const Room r;
    return r;
}

// With `metadata`, each entry's metadata is read as well, as a listing without the entry types
// the directory gives would.
std::vector<std::string> list_names(const std::string& dir, bool metadata = false) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) throw std::runtime_error("opendir failed");
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
            continue;
        struct stat st {};
        if (metadata) ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW);
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// With `stat_first`, the size comes from a stat of the path before the open: a second lookup of
// the path, which the local service spares by taking the size from the open file.
std::string read_whole(const std::string& path, bool stat_first = false) {
    struct stat st {};
    if (stat_first) ::stat(path.c_str(), &st);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open failed");
    if (!stat_first) ::fstat(fd, &st);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

std::size_t run_hear(const mirelo::storage::Operator& op, std::optional<mirelo::MessageId> after) {
    asio::io_context io;
    std::size_t heard = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto result = co_await mirelo::hear(op, "listener", after);
            if (!result) throw std::runtime_error(result.error().debug());
            heard = result->size();
        },
        [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
    io.run();
    return heard;
}

void BM_FloorListAndReadAll(benchmark::State& state) {
    const Room& r = room();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& name : list_names(r.path)) bytes += read_whole(r.path + "/" + name).size();
        benchmark::DoNotOptimize(bytes);
    }
}

// The system calls of a literal reading of the storage layer's steps: each listed entry's
// metadata, and a stat of the path before each read. The local service makes neither; this
// shows what that saves.
void BM_FloorStorageCalls(benchmark::State& state) {
    const Room& r = room();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& name : list_names(r.path, true))
            bytes += read_whole(r.path + "/" + name, true).size();
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_HearNoBound(benchmark::State& state) {
    const Room& r = room();
    const auto op = mirelo::storage::open_fs({.root = r.path, .atomic_write_dir = std::nullopt}).value();
    for (auto _ : state) {
        if (run_hear(op, std::nullopt) != k_messages) state.SkipWithError("not every message heard");
    }
}

void BM_FloorBareListing(benchmark::State& state) {
    const Room& r = room();
    for (auto _ : state) benchmark::DoNotOptimize(list_names(r.path));
}

void BM_FloorListingWithMetadata(benchmark::State& state) {
    const Room& r = room();
    for (auto _ : state) benchmark::DoNotOptimize(list_names(r.path, true));
}

void BM_HearBoundAtNewest(benchmark::State& state) {
    const Room& r = room();
    const auto op = mirelo::storage::open_fs({.root = r.path, .atomic_write_dir = std::nullopt}).value();
    for (auto _ : state) {
        if (run_hear(op, r.newest) != 0) state.SkipWithError("a message past the newest was heard");
    }
}

BENCHMARK(BM_FloorListAndReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorStorageCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HearNoBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorBareListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorListingWithMetadata)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HearBoundAtNewest)->Unit(benchmark::kMillisecond);

// Prints each hear's time over its floor's after the runs: the goals are 1.3 and 1.2. A goal
// of 0 marks a ratio printed only to explain the others.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            // The median when repeated, else the one run.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_HearNoBound", "BM_FloorListAndReadAll", 1.3);
        ratio("BM_HearBoundAtNewest", "BM_FloorBareListing", 1.2);
        // For reading the two above: how far a literal reading's system calls alone stand from the floors.
        ratio("BM_FloorStorageCalls", "BM_FloorListAndReadAll", 0);
        ratio("BM_HearNoBound", "BM_FloorStorageCalls", 0);
        ratio("BM_FloorListingWithMetadata", "BM_FloorBareListing", 0);
        ratio("BM_HearBoundAtNewest", "BM_FloorListingWithMetadata", 0);
    }

private:
    void ratio(const std::string& measured, const std::string& floor, double goal) {
        if (!m_times.contains(measured) || !m_times.contains(floor)) return;
        const double r = m_times[measured] / m_times[floor];
        if (goal > 0) {
            std::printf("%s / %s = %.2f (goal %.1f): %s\n", measured.c_str(), floor.c_str(), r, goal,
                        r <= goal ? "met" : "missed");
        } else {
            std::printf("%s / %s = %.2f\n", measured.c_str(), floor.c_str(), r);
        }
    }

    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of the floors and of hear take turns in a random order, so that load that
    // drifts during the run (other work on the machine, the file system settling) weighs on
    // both alike. Given first, so that the command line can still turn it off.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
