#pragma once

namespace mardiko {

// Resource and control ids, shared by the resource script of the Windows window
// and the C++ of both windows; plain macros so that the resource compiler reads them.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MARDIKO_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_HEX_FILE 1000
#define IDC_BROWSE 1001
#define IDC_START 1002
#define IDC_FW_VERSION 1003
#define IDC_ABOUT_VERSION 1036
#define IDC_ABOUT_COPYRIGHT 1037

#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

}  // namespace mardiko
