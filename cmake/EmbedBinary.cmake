# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -DEXPECTED_SIZE=n -P EmbedBinary.cmake
# Turns a data file into a C++ array; fails the build when its size is not EXPECTED_SIZE.
file(SIZE "${INPUT}" _size)
if(NOT _size EQUAL EXPECTED_SIZE)
  message(FATAL_ERROR "${INPUT} holds ${_size} bytes; it must hold exactly ${EXPECTED_SIZE}")
endif()
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <array>\n#include <cstdint>\n\n"
  "extern const std::array<std::uint8_t, ${EXPECTED_SIZE}> ${SYMBOL};\n"
  "const std::array<std::uint8_t, ${EXPECTED_SIZE}> ${SYMBOL} = {\n  ${_bytes}\n};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
