# Strict warnings for the project's own targets; third-party headers come in as system includes.
function(mirelo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if((MIRELO_SANITIZE OR MIRELO_SANITIZE_THREAD OR CMAKE_BUILD_TYPE STREQUAL "Release")
     AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports std::variant and std::string members as maybe-uninitialized (moving a
    # MireloError) once the sanitizers' instrumentation or -O3 change inlining; the debug build
    # keeps the warning.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(MIRELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
