// The places in a run of bytes where code that reads 8 or 16 bytes at a time changes step: for
// the tests that hold each SSE2 form to its plain twin.
#pragma once

#include <cstddef>
#include <vector>

namespace mirelo::testing {

// The longest run the tests walk: past four blocks of 16, so that a run holds whole blocks
// before and after a place and a tail of every length.
inline constexpr std::size_t k_longest_run = 70;

// The places of a run of `length` bytes at the edges of blocks of 8 and 16, and its last place.
inline std::vector<std::size_t> block_edges(std::size_t length) {
    constexpr std::size_t k_edges[] = {0, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64};
    std::vector<std::size_t> places;
    for (const std::size_t place : k_edges) {
        if (place < length) places.push_back(place);
    }
    if (length > 0 && places.back() != length - 1) places.push_back(length - 1);
    return places;
}

}  // namespace mirelo::testing
