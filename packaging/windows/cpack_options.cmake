# Per generator: the ZIP unpacks into one folder named after the package; the
# installer has a folder of its own (CPACK_PACKAGE_INSTALL_DIRECTORY).
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
