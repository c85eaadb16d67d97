// The search for the bytes that end a plain run in a JSON string: the SSE2 form and the plain
// one, each over the whole run, against the definition of a special byte.
#include "json_scan.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/block_edges.hpp"

namespace mirelo::json_scan {
namespace {

using testing::block_edges;
using testing::k_longest_run;

template <bool StopAtNonAscii>
void expect_every_form_stops_where_the_definition_does(const std::string& run) {
    const char* begin = run.data();
    const char* end = begin + run.size();
    const char* expected = begin;
    while (expected != end && !is_special<StopAtNonAscii>(static_cast<unsigned char>(*expected))) ++expected;
    SCOPED_TRACE(StopAtNonAscii ? "stopping at non-ASCII bytes" : "passing non-ASCII bytes");
    EXPECT_EQ(find_special_plain<StopAtNonAscii>(begin, end) - begin, expected - begin);
#if defined(__SSE2__)
    EXPECT_EQ(find_special_sse2<StopAtNonAscii>(begin, end) - begin, expected - begin);
#endif
    EXPECT_EQ(find_special<StopAtNonAscii>(begin, end) - begin, expected - begin);
}

// Every byte value at each edge of the blocks in runs of every length up to past four blocks,
// in runs of ASCII and of non-ASCII bytes, alone and with a later special byte that must not
// be taken for it.
TEST(JsonScanTest, EveryFormFindsTheFirstSpecialByteWhereverItStands) {
    for (const char plain : {'a', '\xe9'}) {
        for (std::size_t length = 0; length <= k_longest_run; ++length) {
            const std::string run(length, plain);
            SCOPED_TRACE("length " + std::to_string(length) + (plain == 'a' ? ", ASCII" : ", non-ASCII"));
            expect_every_form_stops_where_the_definition_does<true>(run);
            expect_every_form_stops_where_the_definition_does<false>(run);
            for (const std::size_t place : block_edges(length)) {
                for (int byte = 0; byte < 256; ++byte) {
                    SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(place));
                    std::string with_byte = run;
                    with_byte[place] = static_cast<char>(byte);
                    expect_every_form_stops_where_the_definition_does<true>(with_byte);
                    expect_every_form_stops_where_the_definition_does<false>(with_byte);
                    with_byte.back() = '"';
                    expect_every_form_stops_where_the_definition_does<false>(with_byte);
                }
            }
        }
    }
}

}  // namespace
}  // namespace mirelo::json_scan
