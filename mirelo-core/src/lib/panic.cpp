/*
 * Keeps one process-wide panic hook; panic calls it, when set, before throwing Panic with the
 * text.
 */
#include <mirelo/panic.hpp>

#include <atomic>

namespace mirelo {

namespace {
// Null until set_panic_hook stores one; atomic, so setting and reading it may happen on different
// threads.
std::atomic<PanicHook> g_hook{nullptr};
}

void set_panic_hook(PanicHook hook) { g_hook.store(hook); }

void panic(const std::string& text, const std::source_location& where) {
    if (PanicHook hook = g_hook.load()) hook(text, where);
    throw Panic(text);
}

}  // namespace mirelo
