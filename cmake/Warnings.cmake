# Warnings on for every target of the project; third-party headers come in as system headers.
# CI makes them errors (MARDIKO_WERROR, from the environment through the presets).
option(MARDIKO_WERROR "Treat compiler warnings as errors" OFF)
function(mardiko_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow $<$<BOOL:${MARDIKO_WERROR}>:-Werror>)
endfunction()
