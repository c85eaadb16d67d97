# AddressSanitizer + UndefinedBehaviorSanitizer for every target when MIRELO_SANITIZE is on.
if(MIRELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer for every target when MIRELO_SANITIZE_THREAD is on; it cannot share a process
# with AddressSanitizer. Asio's fenced blocks use std::atomic_thread_fence, which ThreadSanitizer
# does not model (g++ warns, -Werror=tsan); without them Asio orders its hand-overs with the
# atomics and locks that ThreadSanitizer sees.
if(MIRELO_SANITIZE_THREAD)
  if(MIRELO_SANITIZE OR MIRELO_FUZZ)
    message(FATAL_ERROR "MIRELO_SANITIZE_THREAD cannot be combined with MIRELO_SANITIZE or MIRELO_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_compile_definitions(ASIO_DISABLE_FENCED_BLOCK)
  add_link_options(-fsanitize=thread)
endif()

# Fuzz builds instrument every target for coverage, so that the library code under a fuzzer
# guides it; only the fuzzers themselves link libFuzzer's driver (cmake/bench_fuzz.cmake).
if(MIRELO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
