# What a mingw-w64 cross build needs that Debian provides only for Linux builds:
# GoogleTest built from its sources, CLI11's headers without its CMake config (which
# adds -isystem /usr/include and with it glibc's headers), libgcrypt's static mingw
# archives, and Wine to run the tests.

if(MARDIKO_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

# CLI11 is header-only: a staged copy of its headers, as a system include folder.
file(COPY /usr/include/CLI DESTINATION "${CMAKE_BINARY_DIR}/third_party/include")
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/third_party/include"
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/third_party/include")

# The signature check's libgcrypt: Debian's mingw build (libgcrypt-mingw-w64-dev), linked from
# its static archives as the C++ runtime is, so that the programs need no DLL beside them.
find_library(MARDIKO_GCRYPT_ARCHIVE NAMES libgcrypt.a REQUIRED)
find_library(MARDIKO_GPG_ERROR_ARCHIVE NAMES libgpg-error.a REQUIRED)
add_library(mardiko::gcrypt INTERFACE IMPORTED GLOBAL)
set_target_properties(mardiko::gcrypt PROPERTIES
  INTERFACE_LINK_LIBRARIES "${MARDIKO_GCRYPT_ARCHIVE};${MARDIKO_GPG_ERROR_ARCHIVE};ws2_32")

# Tests and test discovery run the programs under Wine, in a prefix of this build's own.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MARDIKO_WINE_LAUNCHER /usr/lib/wine/wine64)
else()
  set(MARDIKO_WINE_LAUNCHER /usr/lib/wine/wine)
endif()
set(MARDIKO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${PROJECT_SOURCE_DIR}/tests/wine/wine_run.sh;${MARDIKO_WINE_PREFIX};${MARDIKO_WINE_LAUNCHER}")

# The VERSIONINFO resource of a program, from the one version definition, and its
# application manifest (resource 24/1): every program that carries a version is one
# that ships, and each of those needs the manifest.
string(REPLACE "." ", " MARDIKO_PRODUCT_VERSION_COMMAS "${MARDIKO_PRODUCT_VERSION}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in" "${CMAKE_BINARY_DIR}/generated/version_info.rc" @ONLY)
function(mardiko_version_resource target original_name description)
  set(MARDIKO_MANIFEST_PROGRAM "${original_name}")
  set(MARDIKO_MANIFEST_DESCRIPTION "${description}")
  get_filename_component(MARDIKO_MANIFEST_NAME "${original_name}" NAME_WE)
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest.in" "${manifest}" @ONLY)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  file(GENERATE OUTPUT "${rc}" CONTENT
"#define MARDIKO_ORIGINAL_FILENAME \"${original_name}\"
#define MARDIKO_FILE_DESCRIPTION \"${description}\"
#include \"version_info.rc\"
1 24 \"${manifest}\"
")
  target_sources(${target} PRIVATE "${rc}")
  set_property(SOURCE "${rc}" APPEND PROPERTY INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/generated")
  set_property(SOURCE "${rc}" APPEND PROPERTY OBJECT_DEPENDS "${manifest}")
endfunction()
