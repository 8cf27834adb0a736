#pragma once

#include <span>

namespace mardiko {

// Rectangles in a dialog's client pixels: left, top, right, bottom (exclusive).
struct ControlRect {
  int left, top, right, bottom;
};

// The width a translated label takes when its text (needed pixels) is wider than
// its control: the free room to its right, within the dialog's width and up to
// the nearest other control beside it, rather than a cut text. Never narrower
// than the template's width; the program's own texts keep the template's.
int FittedLabelWidth(const ControlRect& label, int needed, std::span<const ControlRect> others, int dialogWidth);

}  // namespace mardiko
