/*
 * Checks IdGenerator, which turns a clock reading and random bytes into version-7 message ids. The
 * first six bytes of each id hold the millisecond, and the next 42 bits, set around the version
 * and variant bits, hold a counter. FakeWorld gives the generator both sources behind one mutex,
 * so a test can move the clock and queue random bytes between calls to next(). millis_field and
 * counter_field read the two fields back out of an id, and the tests trace how the counter is
 * seeded, counts up within a millisecond, carries into the time field at its limit and holds up
 * when the clock steps back. The last test calls new_message_id from eight threads at once.
 */
#include <mirelo/ids.hpp>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <mirelo/panic.hpp>

#include "id_layout.hpp"

namespace mirelo {
namespace {

// A clock that reads what the test sets, and a random source that serves queued bytes, then
// a fixed filler. Both lock, since the generator may call them from several threads.
class FakeWorld {
public:
    void set_time(std::int64_t seconds, std::uint32_t nanoseconds) {
        std::lock_guard lock(m_mutex);
        m_time = {seconds, nanoseconds};
    }
    // The six bytes from which the next fresh counter is taken.
    void queue_counter(std::uint64_t counter) {
        std::lock_guard lock(m_mutex);
        // Pushes the counter's low 48 bits with the most significant byte first, so 1000 queues 00
        // 00 00 00 03 e8. Bits above 48 are dropped.
        for (int shift = 40; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<std::uint8_t>(counter >> shift));
    }
    void queue_bytes(std::initializer_list<std::uint8_t> bytes) {
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), bytes);
    }
    void fail_random() {
        std::lock_guard lock(m_mutex);
        m_random_fails = true;
    }

    // Both callbacks capture this, so the world must outlive every generator it makes. The random
    // callback fills each requested byte from the queue in order, across calls, and returns false
    // on every call once fail_random has run. start lets a test begin from a chosen state instead
    // of the default one.
    IdGenerator generator(IdGeneratorState start = {}) {
        return IdGenerator(
            [this] {
                std::lock_guard lock(m_mutex);
                return m_time;
            },
            [this](std::span<std::uint8_t> buffer) {
                std::lock_guard lock(m_mutex);
                if (m_random_fails) return false;
                for (auto& b : buffer) {
                    if (m_bytes.empty()) {
                        // Once the queue is empty, every further byte is 0xab, so random bytes a
                        // test does not script are the same on each run.
                        b = 0xab;
                    } else {
                        b = m_bytes.front();
                        m_bytes.pop_front();
                    }
                }
                return true;
            },
            start);
    }

private:
    std::mutex m_mutex;
    // Stays default-constructed until set_time runs. Each clock call returns this value, read
    // under the lock.
    Instant m_time;
    std::deque<std::uint8_t> m_bytes;
    bool m_random_fails = false;
};

// Reads bytes 0 to 5 as one big-endian number. For the RFC example's 01 7f 22 e2 79 b0 that is
// 0x017F22E279B0, which is 1,645,557,742,000 ms.
std::uint64_t millis_field(const MessageId& id) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 6; ++i) v = v << 8 | id.bytes[i];
    return v;
}

// Joins the low four bits of byte 6, all of byte 7, the low six bits of byte 8 and bytes 9 to 11
// into 4 + 8 + 6 + 24 = 42 bits, skipping the version nibble and the two variant bits. For bytes
// 7c c3 98 c4 dc 0c this gives 0xCC3 << 30 | 0x18C4DC0C.
std::uint64_t counter_field(const MessageId& id) {
    const auto& b = id.bytes;
    return std::uint64_t{b[6] & 0x0fu} << 38 | std::uint64_t{b[7]} << 30 | std::uint64_t{b[8] & 0x3fu} << 24 |
           std::uint64_t{b[9]} << 16 | std::uint64_t{b[10]} << 8 | b[11];
}

// One past the largest fresh seed. A fresh counter uses only bits 0 to 40, so k_bit41 - 1 is the
// largest seed a test can queue.
constexpr std::uint64_t k_bit41 = std::uint64_t{1} << 41;

TEST(IdGeneratorTest, FirstIdTakesTheClockAndFreshBits) {
    FakeWorld world;
    world.set_time(1'645'557'742, 0);
    // The RFC example's counter bits with bit 41 cleared, as a fresh seed always has it.
    world.queue_counter(std::uint64_t{0xCC3} << 30 | 0x18C4DC0C);
    // Taken after the counter's six bytes, these four become the id's last four bytes.
    world.queue_bytes({0x0C, 0x07, 0x39, 0x8F});
    IdGenerator generator = world.generator();
    const MessageId id = generator.next();
    // The digit after the version is 4 where the RFC text has c, because clearing bit 41 turns the
    // counter's top nibble 0xC into 0x4.
    EXPECT_EQ(id_text(id), "017f22e2-79b0-74c3-98c4-dc0c0c07398f");
    EXPECT_EQ(millis_field(id), 1'645'557'742'000u);
    EXPECT_EQ(id.version(), 7u);
    EXPECT_EQ(id.bytes[8] >> 6, 0b10);
}

TEST(IdGeneratorTest, ReadingsWithinOneMillisecondCountUp) {
    FakeWorld world;
    world.set_time(1'700'000'000, 100'000'000);
    world.queue_counter(1000);
    IdGenerator generator = world.generator();
    const MessageId first = generator.next();
    // Both 100,000,000 ns and 100,999,999 ns fall in millisecond 1,700,000,000,100. So the second
    // and third ids reuse that time field and count up from the seed 1000 instead of reseeding.
    world.set_time(1'700'000'000, 100'999'999);
    const MessageId second = generator.next();
    const MessageId third = generator.next();
    EXPECT_EQ(counter_field(first), 1000u);
    EXPECT_EQ(counter_field(second), 1001u);
    EXPECT_EQ(counter_field(third), 1002u);
    // The first six bytes, the time field, are the same in the first and third ids.
    EXPECT_TRUE(std::equal(first.bytes.begin(), first.bytes.begin() + 6, third.bytes.begin()));
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

TEST(IdGeneratorTest, LaterMillisecondReseedsAndOrdersAfter) {
    FakeWorld world;
    world.set_time(1'700'000'000, 0);
    world.queue_counter(k_bit41 - 1);  // the largest seed
    IdGenerator generator = world.generator();
    const MessageId first = generator.next();
    world.set_time(1'700'000'000, 1'000'000);
    world.queue_counter(0);  // the smallest seed
    const MessageId second = generator.next();
    // The time field is compared before the counter, so the id made with the smallest seed in the
    // next millisecond still follows the one made with the largest seed.
    EXPECT_EQ(millis_field(second), millis_field(first) + 1);
    EXPECT_EQ(counter_field(second), 0u);
    EXPECT_LT(first, second);
}

TEST(IdGeneratorTest, FreshCountersKeepBit41Clear) {
    FakeWorld world;
    world.set_time(1'700'000'000, 0);
    world.queue_bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    IdGenerator generator = world.generator();
    const MessageId id = generator.next();
    // Six 0xff bytes carry 48 set bits, yet the counter comes out as 2^41 - 1, because a fresh
    // seed keeps only bits 0 to 40.
    EXPECT_EQ(counter_field(id), k_bit41 - 1);
    // With bits 40 to 38 set and bit 41 clear, that digit is exactly 7.
    EXPECT_EQ(id_text(id)[15], '7');  // the digit after the version digit is 0-7
}

TEST(IdGeneratorTest, CounterAtItsLimitMovesTheTimeFieldOn) {
    FakeWorld world;
    // A millisecond at the end of a second, so the step must carry into the seconds.
    constexpr std::uint64_t k_millis = 1'700'000'000'999;
    // 999,500,000 ns lies in the last millisecond of that second, so this reading is millisecond
    // k_millis itself.
    world.set_time(1'700'000'000, 999'500'000);
    // A state as after ids made in k_millis, with the counter two below k_counter_limit, so one
    // more id in the same millisecond takes the last counter value.
    IdGenerator generator = world.generator({.last_millis_seen = k_millis,
                                             .used_seconds = 1'700'000'000,
                                             .used_nanoseconds = 999'500'000,
                                             .counter = k_counter_limit - 2});

    const MessageId at_limit = generator.next();
    EXPECT_EQ(counter_field(at_limit), k_counter_limit - 1);
    EXPECT_EQ(millis_field(at_limit), k_millis);

    world.queue_counter(5);
    // The counter would now reach k_counter_limit, so the time field moves one millisecond on,
    // into the next second, and the fresh seed 5 is taken.
    const MessageId moved = generator.next();
    EXPECT_EQ(millis_field(moved), k_millis + 1);
    EXPECT_EQ(counter_field(moved), 5u);
    EXPECT_LT(at_limit, moved);

    // The moved-on millisecond is now the last one seen: the reading still in the millisecond
    // before it, and the clock's own reading of it, count up from the new seed without moving
    // the time field.
    const MessageId behind = generator.next();
    // 1,700,000,001 s and 0 ns is millisecond 1,700,000,001,000, which is exactly k_millis + 1.
    world.set_time(1'700'000'001, 0);
    const MessageId caught_up = generator.next();
    EXPECT_EQ(millis_field(behind), k_millis + 1);
    EXPECT_EQ(counter_field(behind), 6u);
    EXPECT_EQ(millis_field(caught_up), k_millis + 1);
    EXPECT_EQ(counter_field(caught_up), 7u);
    EXPECT_LT(moved, behind);
    EXPECT_LT(behind, caught_up);

    // One millisecond past the moved-on one, so the time field follows the clock again and takes
    // the fresh seed 3.
    world.set_time(1'700'000'001, 1'000'000);
    world.queue_counter(3);
    const MessageId later = generator.next();
    EXPECT_EQ(millis_field(later), k_millis + 2);
    EXPECT_EQ(counter_field(later), 3u);
    EXPECT_LT(caught_up, later);
}

TEST(IdGeneratorTest, ClockThatStepsBackStillOrdersAfter) {
    FakeWorld world;
    world.set_time(1'700'000'100, 100'000'000);
    IdGenerator generator = world.generator();
    MessageId last = generator.next();
    // 100 s back, into a reading whose nanoseconds are larger, and it stays there.
    world.set_time(1'700'000'000, 900'000'000);
    // Each of the 1000 ids keeps the first reading's time field, 1,700,000,100,100 ms, and stays
    // after the previous id through the counter alone, although the clock reads 100 s earlier.
    for (int i = 0; i < 1000; ++i) {
        const MessageId id = generator.next();
        ASSERT_LT(last, id) << i;
        ASSERT_EQ(millis_field(id), 1'700'000'100'100u);
        last = id;
    }
    // Back to the first reading's second, a little later: still after every id made so far.
    world.set_time(1'700'000'100, 200'000'000);
    const MessageId recovered = generator.next();
    // Millisecond 1,700,000,100,200 is later than the kept time field, so the generator takes the
    // clock's millisecond again.
    EXPECT_EQ(millis_field(recovered), 1'700'000'100'200u);
    EXPECT_LT(last, recovered);
}

TEST(IdGeneratorTest, ClockBeforeEpochIsAnInternalFailure) {
    FakeWorld world;
    // One nanosecond before the epoch. A negative second makes next() throw Panic instead of
    // returning an id.
    world.set_time(-1, 999'999'999);
    IdGenerator generator = world.generator();
    EXPECT_THROW(generator.next(), Panic);
}

TEST(IdGeneratorTest, FailingRandomSourceIsAnInternalFailure) {
    FakeWorld world;
    world.set_time(1'700'000'000, 0);
    // With the random source refusing, next() throws Panic instead of returning an id.
    world.fail_random();
    IdGenerator generator = world.generator();
    EXPECT_THROW(generator.next(), Panic);
}

TEST(IdGeneratorTest, ProcessIdsAreDistinctAndIncreasingUnderLoad) {
    // 8 threads of 200,000 ids each give 1,600,000 ids from new_message_id, called from all
    // threads at once.
    constexpr int k_threads = 8;
    constexpr int k_per_thread = 200'000;
    std::vector<std::vector<MessageId>> made(k_threads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < k_threads; ++t) {
            // Each thread writes only to its own vector, bound by reference, so the vectors need
            // no lock.
            threads.emplace_back([&ids = made[static_cast<std::size_t>(t)]] {
                ids.reserve(k_per_thread);
                for (int i = 0; i < k_per_thread; ++i) ids.push_back(new_message_id());
            });
        }
    }
    std::vector<MessageId> all;
    all.reserve(std::size_t{k_threads} * k_per_thread);
    for (const auto& ids : made) {
        // adjacent_find with greater_equal looks for a pair whose earlier id is not below the
        // later one. Finding none means each thread's ids rise strictly.
        EXPECT_TRUE(std::ranges::adjacent_find(ids, std::greater_equal<>{}) == ids.end());
        all.insert(all.end(), ids.begin(), ids.end());
    }
    for (const auto& id : all) ASSERT_EQ(id.version(), 7u);
    std::ranges::sort(all);
    // After sorting, equal ids would stand side by side. Finding no equal neighbours means no id
    // was made twice across all threads.
    EXPECT_TRUE(std::ranges::adjacent_find(all) == all.end());
}

}  // namespace
}  // namespace mirelo
