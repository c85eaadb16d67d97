#include "runtime/runtime_thread.hpp"

#include "runtime/stack_overflow.hpp"
#include "runtime/thread_identity.hpp"

namespace mirelo::cli {

std::thread start_runtime_thread(const char* name, std::move_only_function<void()> body) {
    return std::thread([name, body = std::move(body)]() mutable {
        set_current_thread_name(name);
        StackOverflowWatch watch;
        body();
    });
}

}  // namespace mirelo::cli
