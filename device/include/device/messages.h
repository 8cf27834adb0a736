#pragma once

#include <string>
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

// A port that another program holds, as each view words it.
inline constexpr std::string_view kBusyNotFlashed = "busy: another program holds it; not flashed";  // flash's lines
inline constexpr std::string_view kBusyCell = "busy: held by another program";                      // the live table
inline constexpr std::string_view kBusyHeld = "busy: another program holds it";  // version's lines, ports, hints
inline constexpr std::string_view kBusyHeldBy = "busy: held by ";                // ports, when it knows whom

// Who holds or opened a port: "minicom (pid 812)", "pid 812", or empty when no process is known.
std::string HolderText(const std::string& program, int pid);

}  // namespace mardiko
