#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win32.h"

class DevicePort;
class IMessageBox;

// Phase routines over an open port: 1 for success, 0 for failure. They show
// nothing, close nothing and retry nothing.
int SendSelfStart(HANDLE port);
int SendSelfProgram(HANDLE port);
int SendImageData(HANDLE port, const std::uint8_t* image);

enum class DownloadPhase { SelfStart, SelfProgram, ImageData };

// How one press of "Start" ended. The window re-enables its buttons only for
// LoadFailed and OpenFailed; the CLI maps it to its exit code.
enum class DownloadOutcome { LoadFailed, OpenFailed, SelfStartFailed, SelfProgramFailed, ImageDataFailed, Success };

inline constexpr std::size_t kDownloadTotalBytes = 17284;  // 4 + 896 + 0x4000 bytes out

struct DownloadProgress {
  std::size_t bytesSent;  // of kDownloadTotalBytes
  DownloadPhase phase;
};

struct DownloadOptions {
  // Opens this path instead of discovering the adapter.
  std::optional<std::string> portPath;
  // Called after every acknowledged piece; empty costs nothing.
  std::function<void(const DownloadProgress&)> progress;
};

// The whole "Start" job: load, open, the three phases, the image buffer released
// on every path, exactly one message through box. The port stays open once the
// transfer has begun.
DownloadOutcome RunFirmwareDownload(const std::string& hexPath, DevicePort& port, IMessageBox& box,
                                    const DownloadOptions& options = {});
