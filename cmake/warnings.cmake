# Strict warnings for the project's own targets; third-party headers come in as system includes.
function(mirelo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(MIRELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
