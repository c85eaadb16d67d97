// Short busy waits for hand-overs between the main task and the pool for blocking work, which
// come microseconds apart: waking a sleeping thread costs far more than the work handed over.
#pragma once

#include <chrono>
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

}  // namespace mirelo::cli
