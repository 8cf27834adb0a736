#include "fleet_table.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "device/download.h"

namespace mardiko {

namespace {

constexpr int kPhaseWidth = 12;
constexpr int kBytesWidth = 11;     // "17284/17284"
constexpr int kElapsedWidth = 8;    // "  123.4s"
constexpr int kShortSerial = 10;    // as wide as its header: "~" and the serial's last nine characters
constexpr int kResultAtLeast = 12;  // of RESULT, kept even when PORT must be cut

// Which columns a drawing has, and how wide.
struct Layout {
  int port = 0;
  int serial = 0;  // 0: left out
  bool phase = true;
  bool bytes = true;
  bool elapsed = true;

  int Fixed() const {
    int width = port;
    if (serial > 0) width += 1 + serial;
    if (phase) width += 1 + kPhaseWidth;
    if (bytes) width += 1 + kBytesWidth;
    if (elapsed) width += 1 + kElapsedWidth;
    return width + 2;  // before RESULT
  }
};

// text in width columns: padded, or cut with "~" at the end where its start counts (a port keeps
// its tail, ttyACM12, and so does a serial number).
std::string Cell(const std::string& text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() <= w) return text + std::string(w - text.size(), ' ');
  if (w == 0) return {};
  return "~" + text.substr(text.size() - (w - 1));
}

std::string Line(const Layout& layout, const std::string& port, const std::string& serial, const std::string& phase,
                 const std::string& bytes, const std::string& elapsed, const std::string& result) {
  std::string line = Cell(port, layout.port);
  if (layout.serial > 0) line += " " + Cell(serial, layout.serial);
  if (layout.phase) line += " " + Cell(phase, kPhaseWidth);
  if (layout.bytes)
    line += " " +
            std::string(static_cast<std::size_t>(kBytesWidth) - std::min<std::size_t>(bytes.size(), kBytesWidth), ' ') +
            bytes;
  if (layout.elapsed)
    line += " " +
            std::string(static_cast<std::size_t>(kElapsedWidth) - std::min<std::size_t>(elapsed.size(), kElapsedWidth),
                        ' ') +
            elapsed;
  return line + "  " + result;
}

Layout Choose(const std::vector<const TableRow*>& rows, int columns) {
  Layout layout;
  int serial = 10;  // "USB SERIAL"
  int result = 6;   // "RESULT"
  layout.port = 4;
  for (const TableRow* row : rows) {
    layout.port = std::max(layout.port, static_cast<int>(row->port.size()));
    serial = std::max(serial, static_cast<int>(row->serial.size()));
    result = std::max(result, static_cast<int>(row->result.size()));
  }
  layout.serial = serial;
  if (columns <= 0) return layout;
  const int room = columns - 1;
  // Each step gives RESULT more room; the first that shows every result whole is taken.
  const auto fits = [&] { return layout.Fixed() + result <= room; };
  if (fits()) return layout;
  layout.serial = std::min(serial, kShortSerial);
  if (fits()) return layout;
  layout.elapsed = false;
  if (fits()) return layout;
  layout.serial = 0;
  if (fits()) return layout;
  layout.bytes = false;
  if (fits()) return layout;
  layout.phase = false;
  // PORT gives way only as far as keeps some of RESULT in view.
  const int keep = std::min(result, kResultAtLeast);
  if (layout.Fixed() + keep > room) layout.port = std::max(1, room - 2 - keep);
  return layout;
}

std::string Fitted(std::string line, int columns) {
  if (columns > 0 && line.size() >= static_cast<std::size_t>(columns))
    line.resize(static_cast<std::size_t>(columns - 1));
  return line;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Leading zeros don't count; then the longer run is the larger number.
      std::string_view x = a.substr(i, ei - i);
      std::string_view y = b.substr(j, ej - j);
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string> TableLines(const std::vector<TableRow>& rows, int columns, int screenRows, bool whole) {
  // The move back up can't pass the top of the screen: a table taller than the
  // terminal shows the rows that still matter (not yet flashed, or failed) and says
  // how many it leaves out, until its last drawing, which shows them all.
  std::vector<bool> shown(rows.size(), true);
  std::size_t hidden = 0;
  const std::size_t room = screenRows >= 4 ? static_cast<std::size_t>(screenRows) - 3 : 1;
  if (!whole && screenRows > 0 && rows.size() + 2 > static_cast<std::size_t>(screenRows) && rows.size() > room) {
    hidden = rows.size() - room;
    std::size_t left = hidden;  // the flashed rows go first, then the oldest of the rest
    for (int pass = 0; pass < 2 && left > 0; ++pass) {
      for (std::size_t i = 0; i < rows.size() && left > 0; ++i) {
        if (shown[i] && (pass == 1 || rows[i].flashed)) {
          shown[i] = false;
          --left;
        }
      }
    }
  }
  std::vector<const TableRow*> visible;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (shown[i]) visible.push_back(&rows[i]);
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const TableRow* x, const TableRow* y) { return NaturalLess(x->port, y->port); });

  const Layout layout = Choose(visible, columns);
  std::vector<std::string> lines;
  lines.push_back(Fitted(Line(layout, "PORT", "USB SERIAL", "PHASE", "BYTES", "ELAPSED", "RESULT"), columns));
  for (const TableRow* row : visible) {
    char bytes[32];
    char elapsed[32];
    std::snprintf(bytes, sizeof bytes, "%5zu/%zu", row->bytes, kDownloadTotalBytes);
    std::snprintf(elapsed, sizeof elapsed, "%7.1fs", row->seconds);
    lines.push_back(Fitted(
        Line(layout, row->port, row->serial.empty() ? "-" : row->serial, row->phase, bytes, elapsed, row->result),
        columns));
  }
  if (hidden > 0) lines.push_back(Fitted("... and " + std::to_string(hidden) + " more", columns));
  return lines;
}

}  // namespace mardiko
