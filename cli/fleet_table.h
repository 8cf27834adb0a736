#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mardiko {

// One adapter's row of the live table, its texts ready for the terminal.
struct TableRow {
  std::string port;
  std::string serial;  // empty: none
  std::string phase;
  std::size_t bytes = 0;
  double seconds = 0;
  std::string result;
  bool flashed = false;  // a tall table leaves these out first
};

// The table's lines, without line ends: a header, the rows in the natural order
// of their ports, and "... and N more" when the rows don't all fit screenRows.
// rows come oldest first. Each line fits columns - 1 (0: any width): the other
// columns shrink and go before PORT and RESULT do. whole: every row (the last
// drawing, which may scroll).
std::vector<std::string> TableLines(const std::vector<TableRow>& rows, int columns, int screenRows, bool whole);

// ttyACM2 before ttyACM10: runs of digits compare as numbers.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace mardiko
