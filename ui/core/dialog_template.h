#pragma once

#include <cstdint>
#include <span>

namespace mardiko {

// A dialog described as data, the way a resource compiler would store it:
// positions and sizes in dialog units, controls in template order (= tab order).

enum class ControlKind { PushButton, DefPushButton, Edit, StaticText, StaticIcon };

// Style bits the builder honours, with their usual values.
inline constexpr std::uint32_t kWsVisible = 0x10000000u;
inline constexpr std::uint32_t kWsBorder = 0x00800000u;
inline constexpr std::uint32_t kWsGroup = 0x00020000u;
inline constexpr std::uint32_t kWsTabStop = 0x00010000u;
inline constexpr std::uint32_t kSsNoPrefix = 0x00000080u;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdStatic = -1;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // for StaticIcon: unused, the icon is the application icon
  int x, y, cx, cy;  // dialog units
  std::uint32_t style;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int cx, cy;  // client size, dialog units
  std::uint32_t style;
  const char* fontFamily;
  int fontPointSize;
  std::span<const ControlTemplate> controls;
  const char* textContext;  // the catalogue's context of the dialog's texts
};

}  // namespace mardiko
