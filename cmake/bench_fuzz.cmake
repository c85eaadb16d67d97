# Benchmarks and fuzzers: one program per source file, named after it (url_fuzz.cpp gives
# url_fuzz), held to the same warnings as the rest of the project.
#
#   mirelo_benchmarks(SOURCES file... LIBRARIES target... [INCLUDES dir...])
#   mirelo_fuzzers(SOURCES file... LIBRARIES target... [INCLUDES dir...])

function(mirelo_one_file_programs names_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;INCLUDES")
  set(names)
  foreach(src IN LISTS arg_SOURCES)
    cmake_path(GET src STEM name)
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    mirelo_warnings(${name})
    list(APPEND names ${name})
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
endfunction()

function(mirelo_benchmarks)
  mirelo_one_file_programs(names ${ARGN})
  foreach(name IN LISTS names)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endforeach()
endfunction()

# Every target of a fuzz build is already instrumented (cmake/sanitizers.cmake); only the
# fuzzers link libFuzzer's driver, which brings main().
function(mirelo_fuzzers)
  mirelo_one_file_programs(names ${ARGN})
  foreach(name IN LISTS names)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
