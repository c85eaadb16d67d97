// Preload library for the S3 tests: pins the wall clock and the random source so that separate
// runs of the program make the same message id and so compete for one object name.
//
// MIRELO_PINNED_REALTIME="<seconds> <nanoseconds>" is the instant CLOCK_REALTIME reads; every
// other clock runs on. getrandom() fills its buffer with one fixed byte pattern.
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

extern "C" {

int clock_gettime(clockid_t clock, timespec* out) {
    const char* pinned = std::getenv("MIRELO_PINNED_REALTIME");
    if (clock == CLOCK_REALTIME && pinned != nullptr) {
        char* rest = nullptr;
        out->tv_sec = static_cast<time_t>(std::strtoll(pinned, &rest, 10));
        out->tv_nsec = std::strtol(rest, nullptr, 10);
        return 0;
    }
    return static_cast<int>(syscall(SYS_clock_gettime, clock, out));
}

ssize_t getrandom(void* buffer, std::size_t length, unsigned int /*flags*/) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(0x5a ^ i);
    return static_cast<ssize_t>(length);
}

}  // extern "C"
