#include "device/version_query.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "device/device_port.h"
#include "device/messages.h"
#include "firmware_kinds.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"

namespace mardiko {
namespace {

constexpr std::array<std::uint8_t, 4> kKindRequest = {0x00, 0xCE, 0x00, 0x00};
constexpr std::size_t kKindReplySize = 4;
constexpr std::size_t kVersionReplySize = 52;
constexpr std::size_t kVersionTextOffset = 4;
constexpr std::size_t kVersionTextMax = 48;
// Counted from the start of the reply, so it is index 21 of the text area.
constexpr std::size_t kSubKindOffset = 25;
constexpr std::size_t kLineBufferSize = 100;  // terminating zero included

// One write; true when it went out whole, else cause tells why not.
bool WriteAll(SerialPort& port, const std::uint8_t* bytes, std::size_t count, FailureCause& cause) {
  const WriteStatus write = port.Write(bytes, count);
  if (write == WriteStatus::Complete) return true;
  cause = WriteFailureCause(write);
  return false;
}

// One read; true only when it succeeded and delivered exactly count bytes,
// else cause tells why not.
bool ReadExactly(SerialPort& port, std::uint8_t* buffer, std::size_t count, FailureCause& cause) {
  const ReadResult read = port.Read(buffer, count);
  if (read.status == ReadStatus::Complete) return true;
  cause = ReadFailureCause(read);
  return false;
}

// The text from offset 4 up to its first zero, at most 48 bytes.
std::string_view VersionText(const std::array<std::uint8_t, kVersionReplySize>& reply) {
  const auto* text = reinterpret_cast<const char*>(reply.data() + kVersionTextOffset);
  const auto* zero = static_cast<const char*>(std::memchr(text, 0, kVersionTextMax));
  // Without a zero the text is all 48 bytes, up to the end of the 52-byte reply. The view points
  // into reply and must not outlive it.
  return {text, zero != nullptr ? static_cast<std::size_t>(zero - text) : kVersionTextMax};
}

// The label with its one "%s" replaced by text, cut to fit the line buffer. The
// device's text is only ever data here, never a format.
std::string ComposeLine(std::string_view label, std::string_view text) {
  std::array<char, kLineBufferSize> line{};
  const std::size_t mark = label.find("%s");
  const std::string_view before = label.substr(0, mark);
  const std::string_view after = mark == std::string_view::npos ? std::string_view{} : label.substr(mark + 2);
  std::size_t used = 0;
  for (std::string_view part : {before, mark == std::string_view::npos ? std::string_view{} : text, after}) {
    // One byte is kept for the terminating zero, so used never passes 99 and the subtraction can't
    // wrap. With "Quorra OCD F/W %s" and a 48-byte text, 15 + 48 = 63 bytes fit uncut.
    const std::size_t n = std::min(part.size(), line.size() - 1 - used);
    std::memcpy(line.data() + used, part.data(), n);
    used += n;
  }
  return {line.data(), used};
}

}  // namespace

VersionResult QueryFirmwareVersion(DevicePort& port, IMessageBox& box, const VersionOptions& options) {
  VersionResult result;
  const bool opened =
      options.portPath ? port.OpenPortPath(*options.portPath) == OpenError::None : port.OpenDevicePort() != 0;
  if (!opened) return result;  // its own message has been shown
  result.adapter = port.Opened();

  SerialPort& h = port.Port();
  auto fail = [&](VersionOutcome outcome, std::string_view text) {
    result.outcome = outcome;
    box.Show(text);
    port.CloseDevicePort();
    return result;
  };

  if (!WriteAll(h, kKindRequest.data(), kKindRequest.size(), result.cause))
    return fail(VersionOutcome::WriteError, kMsgWriteError);
  std::array<std::uint8_t, kKindReplySize> kindReply{};
  if (!ReadExactly(h, kindReply.data(), kKindReplySize, result.cause))
    return fail(VersionOutcome::ReadError, kMsgReadError);
  if (kindReply[2] != kindReply[3]) return fail(VersionOutcome::ReadError, kMsgReadError);
  result.kind = kindReply[2];
  const FirmwareKind* kind = FindFirmwareKind(kindReply[2]);
  if (kind == nullptr) return fail(VersionOutcome::ReadError, kMsgReadError);

  if (!WriteAll(h, kind->followUp.data(), kind->followUpLength, result.cause))
    return fail(VersionOutcome::WriteError, kMsgWriteError);
  std::array<std::uint8_t, kVersionReplySize> reply{};
  if (!ReadExactly(h, reply.data(), kVersionReplySize, result.cause))
    return fail(VersionOutcome::ReadError, kMsgReadError);

  std::string_view label = kind->label;
  if (kind->code == kKindWithSubKinds) {
    result.subKind = reply[kSubKindOffset];
    label = Kind4Label(reply[kSubKindOffset]);
  }
  const std::string_view text = VersionText(reply);
  result.versionText.assign(text);
  result.line = ComposeLine(label, text);
  result.outcome = VersionOutcome::Success;
  port.CloseDevicePort();  // closed before the line is shown
  box.Show(result.line);
  return result;
}

}  // namespace mardiko
