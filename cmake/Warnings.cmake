# Warnings on for every target of the project; third-party headers come in as system headers.
function(mardiko_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
endfunction()
