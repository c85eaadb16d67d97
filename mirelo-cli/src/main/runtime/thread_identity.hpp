// Who the current thread is, as reports name it: the name this program gave it and its
// operating-system id. Readable from a signal handler.
#pragma once

#include <sys/types.h>

namespace mirelo::cli {

// Names the calling thread for the operating system and for reports. At most 15 bytes are
// kept by the system; `name` must outlive the thread (a literal).
void set_current_thread_name(const char* name);

// The name given through set_current_thread_name, or nullptr for a thread this program did
// not name (threads of libraries, for instance). Async-signal-safe.
const char* current_thread_name();

// The kernel's id of the calling thread. Async-signal-safe.
pid_t current_thread_id();

}  // namespace mirelo::cli
