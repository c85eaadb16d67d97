#include <mirelo/storage/listing.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace mirelo::storage {
namespace {

using Pairs = std::vector<std::pair<std::string, EntryMode>>;

Pairs pairs_of(const Listing& listing) {
    Pairs out;
    for (const Entry& e : listing) out.emplace_back(e.path, e.mode);
    return out;
}

// Enough names of every length to fill several blocks, one longer than any block, and the
// empty path; each differs from the others so that a path read from the wrong place shows.
Pairs many_paths() {
    Pairs paths;
    for (int i = 0; i < 3000; ++i) {
        paths.emplace_back(
            std::to_string(i) + "." + std::string(static_cast<std::size_t>(i % 97), 'x') + ".json",
            i % 3 == 0 ? EntryMode::Dir : EntryMode::File);
        if (i == 1500) paths.emplace_back(std::string(100'000, 'L') + std::to_string(i), EntryMode::Other);
        if (i == 2000) paths.emplace_back("", EntryMode::File);
    }
    return paths;
}

Listing listing_of(const Pairs& paths) {
    Listing listing;
    for (const auto& [path, mode] : paths) listing.add(path, mode);
    return listing;
}

TEST(ListingTest, KeepsEveryPathWhileItGrows) {
    const Pairs paths = many_paths();
    const Listing listing = listing_of(paths);
    EXPECT_EQ(pairs_of(listing), paths);
    ASSERT_EQ(listing.size(), paths.size());
    EXPECT_EQ(listing[1].path, paths[1].first);
    EXPECT_EQ(listing.back().path, paths.back().first);
}

// What a listing says it holds covers what it stores, and what it says it will hold while a
// path is added covers what it holds once the path is in, whatever the length of the paths:
// short ones fill blocks, others leave half a block unused, others take a block of their own.
TEST(ListingTest, CountsWhatItHoldsWhileItGrows) {
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t held_each;  // the least a path takes, its entry's slot aside
    };
    constexpr std::size_t block = 16 * 1024;
    const Case cases[] = {
        {"empty paths", 0, 0},           {"one byte", 1, 1},
        {"room names", 48, 48},          {"half a block and a byte: a block each", block / 2 + 1, block},
        {"a whole block", block, block}, {"past a block", block + 1, block + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing;
        for (std::size_t i = 0; i < 300; ++i) {
            const std::string path(c.length, static_cast<char>('a' + i % 26));
            const std::size_t before = listing.bytes_held();
            const std::size_t adding = listing.bytes_held_adding(path);
            listing.add(path, EntryMode::File);
            const std::size_t after = listing.bytes_held();
            ASSERT_GE(adding, after) << i;
            ASSERT_GE(after, (i + 1) * (c.held_each + sizeof(Entry))) << i;
            // Empty paths take no block, so whatever grows is the entry array: its old array
            // is held beside the new one while the entries are copied.
            if (c.length == 0 && after != before) {
                ASSERT_GE(adding, before + after) << i;
            }
        }
    }
}

// Copies and moves each own their paths: the listing they came from may be gone.
TEST(ListingTest, CopiesAndMovesOutliveTheirSource) {
    const Pairs paths = many_paths();
    struct Case {
        const char* name;
        Listing (*take)(Listing& source);
    };
    const Case cases[] = {
        {"copy", [](Listing& source) { return Listing(source); }},
        {"copy assignment",
         [](Listing& source) {
             Listing target = listing_of({{"old", EntryMode::File}});
             target = source;
             return target;
         }},
        {"move", [](Listing& source) { return Listing(std::move(source)); }},
        {"move assignment",
         [](Listing& source) {
             Listing target = listing_of({{"old", EntryMode::File}});
             target = std::move(source);
             return target;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Listing> source = listing_of(paths);
        const Listing taken = c.take(*source);
        source.reset();
        EXPECT_EQ(pairs_of(taken), paths);
    }
}

// Both go on growing apart: neither writes into storage the other holds.
TEST(ListingTest, AListingMovedFromStartsAfresh) {
    const Pairs paths = many_paths();
    Listing source = listing_of(paths);
    Listing taken = std::move(source);
    source.add("again", EntryMode::File);
    taken.add("next", EntryMode::Dir);
    EXPECT_EQ(pairs_of(source), (Pairs{{"again", EntryMode::File}}));
    Pairs expected = paths;
    expected.emplace_back("next", EntryMode::Dir);
    EXPECT_EQ(pairs_of(taken), expected);
}

}  // namespace
}  // namespace mirelo::storage
