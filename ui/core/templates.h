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

// The catalogue's contexts: the main window's texts (its About entry too), the
// About box's and the file dialog's filter names.
inline constexpr const char* kMainWindowContext = "MainWindow";
inline constexpr const char* kAboutBoxContext = "AboutBox";
inline constexpr const char* kFileDialogContext = "FileDialog";

// The file dialog's filter names: hex files (*.hex) and all files.
inline constexpr const char* kHexFilterName = "Hex File (*.hex)";
inline constexpr const char* kAllFilesFilterName = "All Files";

extern const DialogTemplate kMainDialogTemplate;
extern const DialogTemplate kAboutDialogTemplate;

// String resources by id; empty for an unknown id.
const char* LoadResourceString(int id);

}  // namespace mardiko
