#include "device/version_answer.h"

#include "device/device_port.h"
#include "platform/message_box.h"

namespace mardiko {

namespace {

class LastMessage : public IMessageBox {
 public:
  void Show(std::string_view text) override { last.assign(text); }
  std::string last;
};

}  // namespace

VersionAnswer AskVersion(const std::string& path) {
  VersionAnswer answer;
  LastMessage box;
  DevicePort port(box);
  VersionOptions options;
  options.portPath = path;
  answer.result = QueryFirmwareVersion(port, box, options);
  answer.openError = port.LastOpenError();
  answer.message = box.last;
  return answer;
}

bool VersionMatches(const VersionResult& result, std::string_view expected) {
  if (result.outcome != VersionOutcome::Success) return false;
  return expected == result.versionText || expected == result.line;
}

std::optional<bool> Expect(const VersionResult& result, const std::optional<std::string>& expected) {
  if (!expected || result.outcome != VersionOutcome::Success) return std::nullopt;
  return VersionMatches(result, *expected);
}

}  // namespace mardiko
