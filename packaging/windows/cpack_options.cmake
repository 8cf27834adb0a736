# Per generator: the ZIP unpacks into one folder named after the package; the
# installer has a folder of its own (CPACK_PACKAGE_INSTALL_DIRECTORY).
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
# The uninstaller that makensis writes into the installer is signed as makensis makes
# it, when a certificate is given now.
set(CPACK_MARDIKO_UNINSTALLER_SIGNING "")
if(CPACK_GENERATOR STREQUAL "NSIS" AND NOT "$ENV{MARDIKO_SIGN_PKCS12}" STREQUAL "")
  set(CPACK_MARDIKO_UNINSTALLER_SIGNING "!uninstfinalize 'bash \"${CPACK_MARDIKO_SIGN_SCRIPT}\" \"%1\"' = 0")
endif()
