/*
 * Maps every thread's stack and signal stack as one anonymous region at construction, turns two
 * pages of each slot into guards, and hands out a slot's addresses through get by its index. Any
 * failure leaves the object empty (no mapping, count 0), so get returns empty stacks from then on.
 * Moving hands the mapping over and empties the source, and unmap, called by the destructor and by
 * move assignment, gives it back whole.
 */
#include "runtime/thread_stacks.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "runtime/runtime_thread.hpp"
#include "runtime/stack_overflow.hpp"

namespace mirelo::cli {

// A slot, from its lowest address: guard, signal stack, guard, stack. The stack's top meets
// the next slot's lowest guard, so every stack and signal stack has an inaccessible page
// right below it, where an overflow faults.
ThreadStacks::ThreadStacks(std::size_t count)
    : m_count(count),
      m_page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
      m_signal_stack_size(signal_stack_size()) {
    const std::size_t slot = slot_size();
    // count > SIZE_MAX / slot is the same as count * slot overflowing, so the multiplication below
    // cannot wrap into a short mapping.
    if (count == 0 || count > SIZE_MAX / slot) {
        m_count = 0;
        return;
    }
    // MAP_NORESERVE reserves no swap space for the whole region, so only the pages a thread
    // actually touches as its stack grows cost memory.
    void* mapping = mmap(nullptr, count * slot, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        m_count = 0;
        return;
    }
    m_mapping = static_cast<char*>(mapping);
    for (std::size_t i = 0; i < count; ++i) {
        char* start = m_mapping + i * slot;
        // A single failed guard undoes everything: a slot without its guard would let an overflow
        // run into the neighbouring memory unseen.
        if (mprotect(start, m_page, PROT_NONE) != 0 ||
            mprotect(start + m_page + m_signal_stack_size, m_page, PROT_NONE) != 0) {
            unmap();
            return;
        }
    }
}

// With 4096-byte pages and a signal stack of S bytes, a slot is 8192 + S + k_thread_stack_size
// bytes.
std::size_t ThreadStacks::slot_size() const { return 2 * m_page + m_signal_stack_size + k_thread_stack_size; }

ThreadStacks::~ThreadStacks() { unmap(); }

ThreadStacks::ThreadStacks(ThreadStacks&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_count(std::exchange(other.m_count, 0)),
      m_page(other.m_page),
      m_signal_stack_size(other.m_signal_stack_size) {}

ThreadStacks& ThreadStacks::operator=(ThreadStacks&& other) noexcept {
    if (this != &other) {
        // unmap must run before m_page and m_signal_stack_size are overwritten, since it computes
        // the old mapping's length from them.
        unmap();
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_count = std::exchange(other.m_count, 0);
        m_page = other.m_page;
        m_signal_stack_size = other.m_signal_stack_size;
    }
    return *this;
}

ThreadStack ThreadStacks::get(std::size_t index) const {
    if (index >= m_count) return {};
    char* start = m_mapping + index * slot_size();
    // The stack starts after the first guard, the signal stack and the second guard, which is
    // therefore the page right below it.
    return ThreadStack{.base = start + 2 * m_page + m_signal_stack_size,
                       .size = k_thread_stack_size,
                       .signal_stack = start + m_page,
                       .signal_stack_size = m_signal_stack_size};
}

void ThreadStacks::unmap() {
    // m_count still holds the count that was mapped here, so this length equals the one passed to
    // mmap.
    if (m_mapping != nullptr) munmap(m_mapping, m_count * slot_size());
    m_mapping = nullptr;
    m_count = 0;
}

}  // namespace mirelo::cli
