#include "templates.h"

#include <array>

namespace mardiko {

namespace {

constexpr std::array kMainControls{
    ControlTemplate{kIdCancel, ControlKind::PushButton, "EXIT", 139, 82, 50, 14, 0x50010000u},
    // The label just before its field: a screen reader names the field by it.
    ControlTemplate{kIdStatic, ControlKind::StaticText, "Hex File:", 12, 10, 27, 8, 0x50020000u},
    ControlTemplate{kIdHexFileEdit, ControlKind::Edit, "", 12, 25, 138, 14, 0x50810080u},
    ControlTemplate{kIdBrowse, ControlKind::PushButton, "...", 158, 25, 30, 14, 0x50010000u},
    ControlTemplate{kIdStart, ControlKind::PushButton, "Start", 40, 51, 50, 14, 0x50010000u},
    ControlTemplate{kIdFirmwareVersion, ControlKind::PushButton, "F/W Ver.", 110, 51, 50, 14, 0x50010000u},
};

constexpr std::array kAboutControls{
    ControlTemplate{kIdStatic, ControlKind::StaticIcon, "", 11, 17, 20, 20, 0x50000003u},
    ControlTemplate{kIdAboutVersion, ControlKind::StaticText, "version", 40, 10, 135, 8, 0x50020080u},
    ControlTemplate{kIdAboutCopyright, ControlKind::StaticText, "copyright", 40, 25, 190, 8, 0x50020000u},
    ControlTemplate{kIdOk, ControlKind::DefPushButton, "OK", 178, 7, 50, 14, 0x50030001u},
};

}  // namespace

const DialogTemplate kMainDialogTemplate{
    kIdMainDialog, "MARDIKO", 201, 107, 0x90C800C0u, "MS Sans Serif", 8, kMainControls, kMainWindowContext,
};

const DialogTemplate kAboutDialogTemplate{
    kIdAboutDialog, "MARDIKO", 235, 55, 0x80C800C0u, "MS Sans Serif", 8, kAboutControls, kAboutBoxContext,
};

const char* LoadResourceString(int id) {
  return id == kIdsAboutEntry ? "About MARDIKO (&A)..." : "";
}

}  // namespace mardiko
