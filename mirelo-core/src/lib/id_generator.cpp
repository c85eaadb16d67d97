#include <mirelo/ids.hpp>

#include <sys/random.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include <mirelo/panic.hpp>

#include "id_layout.hpp"

namespace mirelo {

namespace {

constexpr std::uint32_t k_nanos_per_second = 1'000'000'000;
constexpr std::uint32_t k_nanos_per_milli = 1'000'000;

bool os_random(std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        const ssize_t got = getrandom(buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buffer = buffer.subspan(static_cast<std::size_t>(got));
    }
    return true;
}

// No randomness means no id that can be told apart from another process's: stop rather than
// make one.
void draw_random(const IdGenerator::RandomSource& random, std::span<std::uint8_t> buffer) {
    if (!random(buffer)) panic("the operating system's random source failed while making a message id");
}

}  // namespace

struct IdGenerator::State {
    std::mutex mutex;
    IdGeneratorState fields;
};

IdGenerator::IdGenerator() : IdGenerator(now, os_random) {}

IdGenerator::IdGenerator(Clock clock, RandomSource random, IdGeneratorState start)
    : m_clock(std::move(clock)), m_random(std::move(random)), m_state(std::make_unique<State>()) {
    m_state->fields = start;
}

IdGenerator::~IdGenerator() = default;

IdGenerator& IdGenerator::process() {
    static IdGenerator generator;
    return generator;
}

MessageId IdGenerator::next() {
    // Fresh bits for a new millisecond leave bit 41 clear, so the counter has at least 2^41
    // steps before it must push the time field on.
    const auto fresh_counter = [this] {
        std::array<std::uint8_t, 6> bytes{};
        draw_random(m_random, bytes);
        std::uint64_t value = 0;
        for (auto b : bytes) value = value << 8 | b;
        return value & ((std::uint64_t{1} << 41) - 1);
    };

    const Instant reading = m_clock();
    if (reading.seconds < 0) {
        panic("the clock reads " + std::to_string(reading.seconds) +
              " seconds, before 1970-01-01T00:00:00Z: no message id can be made");
    }
    const auto seconds = static_cast<std::uint64_t>(reading.seconds);
    const std::uint64_t millis = millis_of(seconds, reading.nanoseconds);

    std::uint64_t counter = 0;
    std::uint64_t used_millis = 0;
    {
        std::lock_guard lock(m_state->mutex);
        IdGeneratorState& s = m_state->fields;
        if (millis > s.last_millis_seen) {
            s.counter = fresh_counter();
            s.used_seconds = seconds;
            s.used_nanoseconds = reading.nanoseconds;
            s.last_millis_seen = millis;
        } else {
            // The later of the two instants, compared whole. Taking only the larger nanoseconds
            // while keeping the seconds would, for a reading from an earlier second (a stale
            // reading of another thread, or one after the counter carried the time into the
            // next second), push the time field up to a second ahead of the last millisecond
            // seen, and the next new millisecond would then order before it.
            if (std::pair(seconds, reading.nanoseconds) > std::pair(s.used_seconds, s.used_nanoseconds)) {
                s.used_seconds = seconds;
                s.used_nanoseconds = reading.nanoseconds;
            }
            if (++s.counter >= k_counter_limit) {
                const std::uint64_t reseeded = fresh_counter();
                s.used_nanoseconds += k_nanos_per_milli;
                if (s.used_nanoseconds >= k_nanos_per_second) {
                    s.used_nanoseconds -= k_nanos_per_second;
                    ++s.used_seconds;
                }
                s.last_millis_seen = millis_of(s.used_seconds, s.used_nanoseconds);
                s.counter = reseeded;
            }
        }
        counter = s.counter;
        used_millis = millis_of(s.used_seconds, s.used_nanoseconds);
    }

    std::array<std::uint8_t, 4> tail{};
    draw_random(m_random, tail);
    return layout_v7(used_millis, counter, tail);
}

MessageId new_message_id() { return IdGenerator::process().next(); }

}  // namespace mirelo
