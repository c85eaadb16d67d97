// What a listing gives back: the entries one level under a directory, in the order the service
// listed them, each with its path relative to the root and its kind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace mirelo::storage {

enum class EntryMode { File, Dir, Other };

// One listed entry: its path relative to the root ("name" for a file, "name/" for a
// directory, "/" for the root itself) and its kind. The path belongs to the listing.
struct Entry {
    std::string_view path;
    EntryMode mode;
};

// The entries of one listing. A room lists thousands of names, nearly all too long to sit
// inside a string of their own: the paths are packed into a few large blocks instead, which
// never move once filled, so that the paths are not copied again while the listing grows.
class Listing {
public:
    using const_iterator = std::vector<Entry>::const_iterator;

    Listing() = default;
    Listing(const Listing& other) {
        for (const Entry& entry : other) add(entry.path, entry.mode);
    }
    Listing& operator=(const Listing& other) {
        Listing copy(other);
        return *this = std::move(copy);
    }
    Listing(Listing&&) = default;
    Listing& operator=(Listing&&) = default;
    ~Listing() = default;

    // Appends an entry; the path is copied.
    void add(std::string_view path, EntryMode mode) {
        if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < path.size()) {
            m_blocks.emplace_back().reserve(std::max(k_block_size, path.size()));
        }
        std::vector<char>& block = m_blocks.back();
        const char* start = block.data() + block.size();
        block.insert(block.end(), path.begin(), path.end());
        m_entries.push_back({std::string_view(start, path.size()), mode});
    }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const Entry& operator[](std::size_t index) const { return m_entries[index]; }
    const Entry& back() const { return m_entries.back(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    // Some hundreds of room names per block: few allocations for a long listing, little unused
    // room for a short one.
    static constexpr std::size_t k_block_size = 16 * 1024;

    // Filled only up to the capacity reserved, so the paths stay where they are.
    std::vector<std::vector<char>> m_blocks;
    std::vector<Entry> m_entries;
};

}  // namespace mirelo::storage
