# AddressSanitizer + UndefinedBehaviorSanitizer for every target when MIRELO_SANITIZE is on.
if(MIRELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz builds instrument every target for coverage, so that the library code under a fuzzer
# guides it; only the fuzzers themselves link libFuzzer's driver (cmake/bench_fuzz.cmake).
if(MIRELO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
