// Short busy waits for hand-overs between the main task and the pool for blocking work, which
// come microseconds apart: waking a sleeping thread costs far more than the work handed over.
// `hear` hands over two jobs per message file, one after the other; on a busy machine each
// wake-up also waits for the scheduler, and a 10,000-message hear took about 4.5 times as long
// without spinning, while `say`, with a handful of hand-overs, is no slower with it. The wait is
// bounded: at most k_spin_time per hand-over, yielding the processor after the first eighth of
// it, then the thread sleeps as usual, so an idle pool or a main task waiting on a slow job
// (standard input, a network read) burns no more than that.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace mirelo::cli {

// How long a thread spins for the next hand-over before it sleeps.
inline constexpr std::chrono::microseconds k_spin_time{200};

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Calls ready() in a tight loop for at most k_spin_time; true as soon as it gives true.
template <class Ready>
bool spin_until(Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        for (int i = 0; i < 8; ++i) {
            if (ready()) return true;
            // Checking less often keeps the checks from slowing the thread that hands over.
            for (int k = 0; k < 8; ++k) cpu_relax();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= k_spin_time) return false;
        // After a while the thread we wait for may be waiting for this processor.
        if (waited >= k_spin_time / 8) std::this_thread::yield();
    }
}

// Locks a mutex held only for a few instructions at a time (a queue's push or pop): tries a
// bounded number of times before blocking, since std::mutex goes straight to the kernel when it
// is taken, and the holder would then have to wake this thread on its way out, a system call on
// each side of every hand-over that collides.
inline void lock_briefly_held(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < 64; ++i) {
        if (lock.try_lock()) return;
        cpu_relax();
    }
    lock.lock();
}

}  // namespace mirelo::cli
