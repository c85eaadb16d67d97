// How a millisecond, a 42-bit counter and four random bytes lie in the 16 bytes of a
// version-7 id, kept apart from the generator so the layout can be checked on its own.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include <mirelo/message_id.hpp>

namespace mirelo {

inline constexpr std::uint64_t k_counter_limit = std::uint64_t{1} << 42;

// seconds * 1000 + nanoseconds / 1e6, stopping at the largest value instead of wrapping.
constexpr std::uint64_t millis_of(std::uint64_t seconds, std::uint32_t nanoseconds) {
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t sub = nanoseconds / 1'000'000u;
    if (seconds > k_max / 1000u) return k_max;
    const std::uint64_t whole = seconds * 1000u;
    return whole > k_max - sub ? k_max : whole + sub;
}

// Time in bytes 0-5 (low 48 bits of the millisecond), version 7, counter bits 41-30, variant
// 10, counter bits 29-0, then the random tail.
constexpr MessageId layout_v7(std::uint64_t millis, std::uint64_t counter,
                              const std::array<std::uint8_t, 4>& tail) {
    MessageId id;
    auto& b = id.bytes;
    for (int i = 0; i < 6; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(millis >> (40 - 8 * i));
    b[6] = static_cast<std::uint8_t>(0x70u | ((counter >> 38) & 0x0fu));
    b[7] = static_cast<std::uint8_t>(counter >> 30);
    b[8] = static_cast<std::uint8_t>(0x80u | ((counter >> 24) & 0x3fu));
    b[9] = static_cast<std::uint8_t>(counter >> 16);
    b[10] = static_cast<std::uint8_t>(counter >> 8);
    b[11] = static_cast<std::uint8_t>(counter);
    for (std::size_t i = 0; i < 4; ++i) b[12 + i] = tail[i];
    return id;
}

}  // namespace mirelo
