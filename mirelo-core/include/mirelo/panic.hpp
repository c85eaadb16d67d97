// Internal failures: states the program cannot continue from (a clock before 1970, no
// randomness). The core never prints; the front end installs the hook that reports them.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace mirelo {

// Thrown after the hook has run; caught where a thread's work begins.
class Panic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using PanicHook = void (*)(const std::string& text, const std::source_location& where);

// Installs the process-wide hook called by panic() before it throws. Not thread-safe against
// concurrent panics: install once at start-up.
void set_panic_hook(PanicHook hook);

// Reports an internal failure through the hook, then throws Panic.
[[noreturn]] void panic(const std::string& text,
                        const std::source_location& where = std::source_location::current());

}  // namespace mirelo
