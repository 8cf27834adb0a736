# CPack, after staging the stripped programs and before packing them: sign them.
file(GLOB_RECURSE _programs "${CPACK_TEMPORARY_DIRECTORY}/*.exe")
if(_programs)
  execute_process(COMMAND bash "${CPACK_MARDIKO_SIGN_SCRIPT}" ${_programs} COMMAND_ERROR_IS_FATAL ANY)
endif()
