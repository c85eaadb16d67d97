// An empty room on the in-memory or the local service, chosen by name, for tests that must
// hold on both; and texts of a given length.
#pragma once

#include <string>
#include <string_view>

#include <mirelo/storage/fs.hpp>
#include <mirelo/storage/memory.hpp>

#include "support/temp_dir.hpp"

namespace mirelo::testing {

class ServiceRoom {
public:
    // "memory", or anything else for a local room in a fresh temporary directory.
    explicit ServiceRoom(std::string_view service) : m_op(open(service)) {}

    const storage::Operator& op() const { return m_op; }

private:
    storage::Operator open(std::string_view service) {
        if (service == "memory") return storage::open_memory();
        return storage::open_fs({.root = m_tmp / "room", .atomic_write_dir = std::nullopt}).value();
    }

    TempDir m_tmp;
    storage::Operator m_op;
};

// n letters running through the alphabet from `first`.
inline std::string letters(std::size_t n, char first = 'a') {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + static_cast<int>(i % 26));
    return s;
}

}  // namespace mirelo::testing
