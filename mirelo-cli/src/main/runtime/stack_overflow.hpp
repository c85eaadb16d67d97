// Stack-overflow detection: a fault on a thread's stack guard ends the process with a line
// naming the thread instead of a bare segmentation fault.
#pragma once

#include <cstddef>

namespace mirelo::cli {

// Installs the process's SIGSEGV/SIGBUS handler, once. Leaves the signals alone when someone
// else (a sanitizer, a debugger's helper) already handles them; watches then do nothing.
void install_stack_overflow_handler();

// The size of a signal stack that the fault handler runs on, in whole pages.
std::size_t signal_stack_size();

// Watches the calling thread's stack for as long as the object lives: gives the thread an
// alternate signal stack (the overflowed one cannot run the handler) and records where its
// guard lies. Create one at the start of every thread the run time starts.
class StackOverflowWatch {
public:
    // On a signal stack mapped here, with a guard page below it.
    StackOverflowWatch();
    // On `signal_stack` (of signal_stack_size() bytes, with a guard page below it), which the
    // caller keeps mapped until the thread has ended: the thread keeps it to its end.
    StackOverflowWatch(void* signal_stack, std::size_t size);
    ~StackOverflowWatch();
    StackOverflowWatch(const StackOverflowWatch&) = delete;
    StackOverflowWatch& operator=(const StackOverflowWatch&) = delete;

private:
    void watch(void* signal_stack, std::size_t size);

    void* m_mapped = nullptr;  // what this watch mapped, guard included
    std::size_t m_mapped_size = 0;
};

}  // namespace mirelo::cli
