// Many processes saying and hearing in one room at once: every message is stored once, every
// say prints its own file, and no hear ever fails or sees ids out of order.
#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_binary.hpp"

namespace mirelo::testing {
namespace {

// Each speaker says k_messages_each messages in turn, so the room should end with 8 × 250 = 2000
// files, or 400 under ThreadSanitizer.
constexpr int k_speakers = 8;
#if defined(__SANITIZE_THREAD__)
// Every run of the program is several times slower under ThreadSanitizer: fewer messages keep the
// test short while the processes still overlap throughout.
constexpr int k_messages_each = 50;
#else
constexpr int k_messages_each = 250;
#endif
// Listeners run hear again and again while the speakers write, so reads overlap writes throughout.
constexpr int k_listeners = 2;

// The id of a record line: {"version":1,"id":"<36 characters>",...
std::string id_of(const std::string& line) { return line.substr(19, 36); }

// Text after the last newline forms a line only if non-empty, so output ending in a newline gives
// no empty last entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ids compare as strings, so a repeated id fails as well as a backward one; zero or one line
// passes.
bool strictly_increasing(const std::vector<std::string>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!(id_of(lines[i - 1]) < id_of(lines[i]))) return false;
    }
    return true;
}

TEST(StressTest, ConcurrentSayAndHearInOneRoom) {
    TempDir dir;
    const std::string room = dir / "room";
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> said;  // speaker, printed line
    std::atomic<int> say_failures{0};
    std::atomic<int> hear_failures{0};
    std::atomic<int> hears{0};
    // Cleared only after every speaker has joined; a listener checks it before each run, so one
    // may run none, hence the check that hears is positive.
    std::atomic<bool> saying{true};

    std::vector<std::thread> listeners;
    for (int l = 0; l < k_listeners; ++l) {
        listeners.emplace_back([&, l] {
            const std::string listener = "listener" + std::to_string(l);
            while (saying) {
                RunOptions options;
                options.args = {"hear", room, "--as", listener};
                const RunResult r = run_cli(options);
                ++hears;
                // A hear fails on a nonzero status, any stderr output, or ids out of order.
                if (r.status != 0 || !r.err.empty() || !strictly_increasing(lines_of(r.out))) ++hear_failures;
            }
        });
    }
    std::vector<std::thread> speakers;
    for (int s = 0; s < k_speakers; ++s) {
        speakers.emplace_back([&, s] {
            const std::string speaker = "speaker" + std::to_string(s);
            for (int i = 0; i < k_messages_each; ++i) {
                RunOptions options;
                options.args = {"say", room, "--as", speaker, "message", std::to_string(i)};
                const RunResult r = run_cli(options);
                if (r.status != 0 || !r.err.empty()) ++say_failures;
                std::lock_guard guard(lock);
                // Output is recorded even after a failed say, so the file check below counts it
                // too.
                said.emplace_back(speaker, r.out);
            }
        });
    }
    for (std::thread& t : speakers) t.join();
    saying = false;
    for (std::thread& t : listeners) t.join();

    EXPECT_EQ(say_failures, 0);
    EXPECT_EQ(hear_failures, 0);
    EXPECT_GT(hears, 0);
    const auto files = list_dir(room);
    // One file per message means none was lost or stored twice.
    ASSERT_EQ(files.size(), static_cast<std::size_t>(k_speakers * k_messages_each));
    int mismatches = 0;
    for (const auto& [speaker, out] : said) {
        // A line holds the id at characters 19 to 54 and ends in a newline, so 56 is the shortest
        // usable output.
        if (out.size() < 56 || out.back() != '\n') {
            ++mismatches;
            continue;
        }
        const std::string stored = read_file(room + "/" + id_of(out) + "." + speaker + ".json");
        // The stored file is the printed line without its newline.
        if (stored + "\n" != out) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);

    RunOptions final_hear;
    final_hear.args = {"hear", room, "--as", "latecomer"};
    const RunResult r = run_cli(final_hear);
    EXPECT_EQ(r.status, 0);
    const auto lines = lines_of(r.out);
    EXPECT_EQ(lines.size(), files.size());
    EXPECT_TRUE(strictly_increasing(lines));
    std::set<std::string> ids;
    for (const auto& line : lines) ids.insert(id_of(line));
    EXPECT_EQ(ids.size(), lines.size());
}

}  // namespace
}  // namespace mirelo::testing
