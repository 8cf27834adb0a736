#pragma once

#include "dialog_template.h"
#include "resource.h"

namespace mardiko {

// The program's resources: the two dialog templates, its one string and the
// ids of its controls.
inline constexpr int kIdAboutDialog = IDD_ABOUTBOX;
inline constexpr int kIdsAboutEntry = IDS_ABOUTBOX;
inline constexpr int kIdMainDialog = IDD_MARDIKO_DIALOG;
inline constexpr int kIdAppIcon = IDR_MAINFRAME;

inline constexpr int kIdHexFileEdit = IDC_HEX_FILE;
inline constexpr int kIdBrowse = IDC_BROWSE;
inline constexpr int kIdStart = IDC_START;
inline constexpr int kIdFirmwareVersion = IDC_FW_VERSION;
inline constexpr int kIdAboutVersion = IDC_ABOUT_VERSION;
inline constexpr int kIdAboutCopyright = IDC_ABOUT_COPYRIGHT;

inline constexpr unsigned kIdmAboutBox = IDM_ABOUTBOX;  // command id of the About entry

extern const DialogTemplate kMainDialogTemplate;
extern const DialogTemplate kAboutDialogTemplate;

// String resources by id; empty for an unknown id.
const char* LoadResourceString(int id);

}  // namespace mardiko
