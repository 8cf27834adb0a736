/*
 * Holds the fixed texts for the device layer's message box: opening and configuring the port, the
 * transfer's outcome, and write and read errors.
 */
#pragma once

#include <string_view>

namespace mardiko {

// Every text the device layer shows, defined once.
inline constexpr std::string_view kMsgSetupError = "Setup error";
// DevicePort adds the path and reason in parentheses when the open gives a reason, so the shown
// text may be longer.
inline constexpr std::string_view kMsgCannotOpenPort = "Can not open Virtual UART COM driver";
inline constexpr std::string_view kMsgGetCommStateError = "GetCommState error";
inline constexpr std::string_view kMsgSetCommStateError = "SetCommState error";

inline constexpr std::string_view kMsgSelfStartError = "send self start cmd error.";
inline constexpr std::string_view kMsgSelfProgramError = "download self program error.";
inline constexpr std::string_view kMsgImageDataError = "download hex data error.";
// Contains a line break, so it takes two lines wherever it is printed unchanged.
inline constexpr std::string_view kMsgDownloadSuccess = "success\nPlease exit this program and remove a USB cable.";
inline constexpr std::string_view kMsgInterrupted = "interrupted";

inline constexpr std::string_view kMsgWriteError = "Write error";
inline constexpr std::string_view kMsgReadError = "Read error";

}  // namespace mardiko
