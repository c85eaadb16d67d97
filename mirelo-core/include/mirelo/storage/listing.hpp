// What a listing gives back: the entries one level under a directory, in the order the service
// listed them, each with its path relative to the root and its kind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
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
// inside a string of their own: the paths are packed one after another into a few large
// blocks instead, which never move, so that the paths are not copied again while the listing
// grows. A listing can tell what it holds in memory, so that a bound on a listing can bound
// the memory it takes.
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
    // A listing moved from is left empty, ready to be added to again.
    Listing(Listing&& other) noexcept
        : m_blocks(std::exchange(other.m_blocks, {})),
          m_entries(std::exchange(other.m_entries, {})),
          m_free(std::exchange(other.m_free, nullptr)),
          m_room(std::exchange(other.m_room, 0)),
          m_block_bytes(std::exchange(other.m_block_bytes, 0)) {}
    Listing& operator=(Listing&& other) noexcept {
        m_blocks = std::exchange(other.m_blocks, {});
        m_entries = std::exchange(other.m_entries, {});
        m_free = std::exchange(other.m_free, nullptr);
        m_room = std::exchange(other.m_room, 0);
        m_block_bytes = std::exchange(other.m_block_bytes, 0);
        return *this;
    }
    ~Listing() = default;

    // Appends an entry; the path is copied.
    void add(std::string_view path, EntryMode mode) {
        if (m_room < path.size()) {
            const std::size_t size = block_size(path);
            make_room(m_blocks);
            m_free = m_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
            m_room = size;
            m_block_bytes += size;
        }
        std::copy(path.begin(), path.end(), m_free);
        make_room(m_entries);
        m_entries.push_back({std::string_view(m_free, path.size()), mode});
        m_free += path.size();
        m_room -= path.size();
    }

    // The bytes the listing holds: its blocks whole, and every slot of its entries and of its
    // table of blocks, used or not.
    std::size_t bytes_held() const {
        return m_block_bytes + m_blocks.capacity() * sizeof(m_blocks[0]) +
               m_entries.capacity() * sizeof(Entry);
    }

    // The most bytes the listing holds while `path` is added, counted before adding it: a new
    // block when the path does not fit in what is left of the last one, and for each table that
    // grows, its old array, still held while it is copied, beside the new one.
    std::size_t bytes_held_adding(std::string_view path) const {
        const bool new_block = m_room < path.size();
        return m_block_bytes + (new_block ? block_size(path) : 0) + slot_bytes_adding(m_blocks, new_block) +
               slot_bytes_adding(m_entries, true);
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
    // The first slots a table takes; it doubles from there.
    static constexpr std::size_t k_first_slots = 16;

    static std::size_t block_size(std::string_view path) { return std::max(k_block_size, path.size()); }

    // A table grows here, ahead of an append, to the size bytes_held_adding counts on rather
    // than to whatever size the vector would choose.
    template <class T>
    static std::size_t grown_capacity(const std::vector<T>& table) {
        return std::max(k_first_slots, 2 * table.capacity());
    }
    template <class T>
    static void make_room(std::vector<T>& table) {
        if (table.size() == table.capacity()) table.reserve(grown_capacity(table));
    }
    template <class T>
    static std::size_t slot_bytes_adding(const std::vector<T>& table, bool appends) {
        std::size_t slots = table.capacity();
        if (appends && table.size() == slots) slots += grown_capacity(table);
        return slots * sizeof(T);
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<Entry> m_entries;
    // The unused end of the last block.
    char* m_free = nullptr;
    std::size_t m_room = 0;
    // The bytes of all blocks together.
    std::size_t m_block_bytes = 0;
};

}  // namespace mirelo::storage
