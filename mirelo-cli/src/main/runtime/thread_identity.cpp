#include "runtime/thread_identity.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirelo::cli {

namespace {
// A plain pointer in static TLS: reading it in a signal handler needs no allocation.
thread_local const char* t_name = nullptr;
}  // namespace

void set_current_thread_name(const char* name) {
    t_name = name;
    // The system refuses names over 15 bytes; the report keeps the full one anyway.
    pthread_setname_np(pthread_self(), name);
}

const char* current_thread_name() { return t_name; }

pid_t current_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace mirelo::cli
