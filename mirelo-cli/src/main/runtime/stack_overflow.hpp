// Stack-overflow detection: a fault on a thread's stack guard ends the process with a line
// naming the thread instead of a bare segmentation fault.
#pragma once

#include <cstddef>

namespace mirelo::cli {

// Installs the process's SIGSEGV/SIGBUS handler, once. Leaves the signals alone when someone
// else (a sanitizer, a debugger's helper) already handles them; watches then only give a thread
// that has no signal stack one, so that this other handler can run on an overflow too.
void install_stack_overflow_handler();

// Watches the calling thread's stack for as long as the object lives: gives the thread an
// alternate signal stack (the overflowed one cannot run the handler) and records where its
// guard lies. Create one at the start of every thread the run time starts. Without memory for
// the signal stack and its guard page, the thread goes on without one.
class StackOverflowWatch {
public:
    StackOverflowWatch();
    ~StackOverflowWatch();
    StackOverflowWatch(const StackOverflowWatch&) = delete;
    StackOverflowWatch& operator=(const StackOverflowWatch&) = delete;

private:
    void* m_alt_stack = nullptr;  // the signal stack, with the guard page below it
    std::size_t m_alt_size = 0;
};

}  // namespace mirelo::cli
