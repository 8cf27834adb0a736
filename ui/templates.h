#pragma once

#include "dialog_template.h"

// The program's resources: the two dialog templates, its one string and the
// ids of its controls.
inline constexpr int kIdAboutDialog = 100;
inline constexpr int kIdsAboutEntry = 101;
inline constexpr int kIdMainDialog = 102;
inline constexpr int kIdAppIcon = 128;

inline constexpr int kIdHexFileEdit = 1000;
inline constexpr int kIdBrowse = 1001;
inline constexpr int kIdStart = 1002;
inline constexpr int kIdFirmwareVersion = 1003;
inline constexpr int kIdAboutVersion = 1036;
inline constexpr int kIdAboutCopyright = 1037;

inline constexpr unsigned kIdmAboutBox = 0x0010;  // command id of the About entry

extern const DialogTemplate kMainDialogTemplate;
extern const DialogTemplate kAboutDialogTemplate;

// String resources by id; empty for an unknown id.
const char* LoadResourceString(int id);
