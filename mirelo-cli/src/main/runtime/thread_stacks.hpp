// Stacks for the threads the run time starts, mapped in one piece while the process still has
// a single thread. A thread on a stack of the C library's maps it and its guard as it starts
// and gives the memory back as it ends, and the watched thread maps and unmaps a signal stack
// besides; once other threads run, each such change of the address space interrupts every
// processor they run on. Here that work is done once, before the first thread starts, and
// undone after the last one has been joined.
#pragma once

#include <cstddef>

namespace mirelo::cli {

// One thread's memory: its stack, with an inaccessible page right below it, and its signal
// stack, with one of its own. Empty (base null): the C library's stack and a signal stack
// mapped by the thread.
struct ThreadStack {
    void* base = nullptr;  // lowest address; the stack grows down from base + size
    std::size_t size = 0;
    void* signal_stack = nullptr;
    std::size_t signal_stack_size = 0;
};

class ThreadStacks {
public:
    ThreadStacks() = default;
    // Maps `count` stacks of k_thread_stack_size. Empty when the system refuses: the threads
    // then get the C library's stacks, and whether they can start at all is told there.
    explicit ThreadStacks(std::size_t count);
    // Unmaps: only once every thread that used one of them has been joined.
    ~ThreadStacks();
    ThreadStacks(ThreadStacks&& other) noexcept;
    ThreadStacks& operator=(ThreadStacks&& other) noexcept;
    ThreadStacks(const ThreadStacks&) = delete;
    ThreadStacks& operator=(const ThreadStacks&) = delete;

    // The index-th stack; empty past the end, so that a thread beyond those counted falls
    // back to the C library's.
    ThreadStack get(std::size_t index) const;

private:
    std::size_t slot_size() const;
    void unmap();

    char* m_mapping = nullptr;
    std::size_t m_count = 0;
    std::size_t m_page = 0;
    std::size_t m_signal_stack_size = 0;
};

}  // namespace mirelo::cli
