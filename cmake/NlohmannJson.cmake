# nlohmann/json is header only. Its CMake package config would put the host's
# include folder on the compile line, which a cross build (mingw) must never see;
# so the headers are staged alone in the build tree and used through an
# interface target of our own.
find_path(MARDIKO_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
  PATHS /usr/include
  NO_CMAKE_FIND_ROOT_PATH
  REQUIRED)
set(_mardiko_json_stage "${CMAKE_BINARY_DIR}/third_party/nlohmann_json/include")
file(MAKE_DIRECTORY "${_mardiko_json_stage}")
file(CREATE_LINK "${MARDIKO_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" "${_mardiko_json_stage}/nlohmann" SYMBOLIC)
add_library(mardiko_nlohmann_json INTERFACE)
target_include_directories(mardiko_nlohmann_json SYSTEM INTERFACE "${_mardiko_json_stage}")
