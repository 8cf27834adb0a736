# CPack, after making the package: sign the installer (a ZIP holds signed programs).
foreach(_file IN LISTS CPACK_PACKAGE_FILES)
  if(_file MATCHES "\\.exe$")
    execute_process(COMMAND bash "${CPACK_MARDIKO_SIGN_SCRIPT}" "${_file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
