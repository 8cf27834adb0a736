#include "label_fit.h"

#include <algorithm>

namespace mardiko {

int FittedLabelWidth(const ControlRect& label, int needed, std::span<const ControlRect> others, int dialogWidth) {
  const int width = label.right - label.left;
  if (needed <= width) return width;
  int room = dialogWidth - label.left;
  for (const ControlRect& o : others) {
    const bool beside = o.top < label.bottom && o.bottom > label.top && o.left >= label.right;
    if (beside) room = std::min(room, o.left - label.left);
  }
  return std::max(width, std::min(needed, room));
}

}  // namespace mardiko
