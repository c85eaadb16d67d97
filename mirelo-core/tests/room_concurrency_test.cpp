#include <mirelo/room.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <mirelo/storage/fs.hpp>

#include "support/storage_run.hpp"
#include "support/temp_dir.hpp"

namespace mirelo {
namespace {

using testing::run;

// Large enough that a reader often meets a file whose content is still being written.
std::string body_for(const std::string& speaker, int n) {
    std::string body = speaker + "#" + std::to_string(n) + ":";
    body.append(16 * 1024, static_cast<char>('a' + n % 26));
    return body;
}

TEST(RoomConcurrencyTest, HearsSeeCompleteRecordsWhileOthersSay) {
    constexpr int k_sayers = 4;
    constexpr int k_per_sayer = 100;
    testing::TempDir tmp;
    const std::string room = tmp / "room";

    std::mutex said_mutex;
    std::set<std::string> said_ids;
    std::atomic<int> failed_says{0};
    std::atomic<int> sayers_left{k_sayers};

    std::vector<std::string> hear_problems;
    int hears = 0;
    std::set<std::string> last_heard;
    // Each hear opens its own handle, as each run of the program does.
    const auto hear_once = [&] {
        const auto op = storage::open_fs({.root = room, .atomic_write_dir = std::nullopt}).value();
        const auto heard = run(hear(op, "listener", std::nullopt));
        ++hears;
        if (!heard) {
            hear_problems.push_back("hear failed: " + heard.error().debug());
            return;
        }
        std::set<std::string> ids;
        for (const auto& h : *heard) {
            const auto hash = h.record.body.find('#');
            const auto colon = h.record.body.find(':');
            if (hash == std::string::npos || colon == std::string::npos ||
                h.record.body !=
                    body_for(h.record.speaker, std::stoi(h.record.body.substr(hash + 1, colon - hash - 1)))) {
                hear_problems.push_back("partial record " + h.record.id);
            }
            if (!ids.insert(h.record.id).second) hear_problems.push_back("duplicate " + h.record.id);
        }
        if (!std::ranges::includes(ids, last_heard)) hear_problems.push_back("a record heard before is gone");
        last_heard = std::move(ids);
    };

    {
        std::vector<std::jthread> sayers;
        for (int s = 0; s < k_sayers; ++s) {
            sayers.emplace_back([&, speaker = "sayer" + std::to_string(s)] {
                const auto op = storage::open_fs({.root = room, .atomic_write_dir = std::nullopt}).value();
                for (int n = 0; n < k_per_sayer; ++n) {
                    const auto said = run(say(op, speaker, body_for(speaker, n)));
                    if (!said) {
                        ++failed_says;
                        continue;
                    }
                    std::lock_guard lock(said_mutex);
                    said_ids.insert(said->id);
                }
                --sayers_left;
            });
        }
        while (sayers_left.load() > 0) hear_once();
    }
    hear_once();

    EXPECT_EQ(failed_says.load(), 0);
    EXPECT_EQ(hear_problems, std::vector<std::string>{});
    EXPECT_GT(hears, 1);
    EXPECT_EQ(said_ids.size(), std::size_t{k_sayers * k_per_sayer});
    EXPECT_EQ(last_heard, said_ids);
}

}  // namespace
}  // namespace mirelo
