# AddressSanitizer + UndefinedBehaviorSanitizer for every target when MIRELO_SANITIZE is on.
if(MIRELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # g++ 12 reports uninitialized reads inside std::variant moves that only the sanitizers'
  # instrumentation makes it see; the plain builds keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Fuzz builds instrument every target for coverage, so that the library code under a fuzzer
# guides it; only the fuzzers themselves link libFuzzer's driver.
if(MIRELO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
