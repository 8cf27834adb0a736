/*
 * Turns the main window's events into actions on the path, the settings value and the device port.
 * The view's commands pass through OnCommand to the button handlers, which answer through the
 * view. The path lives twice, in the field and in m_strHexFile: OK, "Start" and "F/W Ver." copy
 * the field into the member, while start-up and browsing set both. Only the member is saved on
 * destruction.
 */
#include "updater_controller.h"

#include <cstring>
#include <vector>

#include "app_profile.h"
#include "device/download.h"
#include "device/version_query.h"
#include "folder_cut.h"
#include "platform/os_services.h"
#include "templates.h"

namespace mardiko {

namespace {

constexpr const char* kSection = "Setting";
constexpr const char* kKey = "Filename";

// A path longer than the system takes can name no file; keep what fits.
std::string BoundedPath(std::string path) {
  // One place stays free for the terminating zero: with a limit of 4096, at most 4095 bytes are
  // kept.
  if (path.size() >= MaxPathLength()) path.resize(MaxPathLength() - 1);
  return path;
}

}  // namespace

// The port gets this object as its message box during construction; view_ is declared before
// m_port, so Show already has its view by then.
UpdaterController::UpdaterController(IUpdaterView& view, AppProfile& app, AdapterSystem& adapters)
    : view_(view), app_(app), m_port(*this, adapters) {}

void UpdaterController::OnInitDialog() {
  m_strHexFile = app_.GetProfileStringA(kSection, kKey, nullptr);
  view_.SetPathText(m_strHexFile);
}

void UpdaterController::OnCommand(int id) {
  switch (id) {
    case kIdOk:
      OnOK();
      break;
    case kIdCancel:
      OnCancel();
      break;
    case kIdBrowse:
      OnBrowse();
      break;
    case kIdStart:
      OnStart();
      break;
    case kIdFirmwareVersion:
      OnFirmwareVersion();
      break;
    default:
      break;
  }
}

void UpdaterController::OnEnter(std::optional<int> focusedEnabledButton) {
  // With no focused button this ends in OnOK, so Enter in the path field takes over its text and
  // closes the window.
  OnCommand(focusedEnabledButton.value_or(kIdOk));
}

bool UpdaterController::OnSysCommand(unsigned int id) {
  // The low four bits are masked off: 0x0013 becomes 0x0010 and matches, 0x0020 doesn't.
  if ((id & 0xFFF0u) != kIdmAboutBox) return false;
  view_.RunAboutBox();
  return true;
}

void UpdaterController::OnDropFiles(const std::vector<std::string>& paths) {
  // Only the field changes; the member follows when OK, "Start" or "F/W Ver." reads the field.
  if (!paths.empty() && !paths.front().empty()) view_.SetPathText(BoundedPath(paths.front()));
}

void UpdaterController::OnDestroy() {
  app_.WriteProfileStringA(kSection, kKey, m_strHexFile.c_str());
}

void UpdaterController::OnOK() {
  m_strHexFile = view_.GetPathText();
  view_.EndDialog(IUpdaterView::Ending::Ok);
}

void UpdaterController::OnCancel() {
  // The member is left alone, so text typed since it was last taken over is not saved.
  view_.EndDialog(IUpdaterView::Ending::Cancel);
}

std::string UpdaterController::BrowseInitialFolder(const std::string& member, const std::string& profileName) {
  const std::string& source = member.empty() ? profileName : member;
  // The cut works in place, so it needs a writable, zero-terminated copy. On POSIX
  // "/home/u/fw/a.hex" becomes "/home/u/fw".
  std::vector<char> folder(MaxPathLength());
  const std::size_t n = source.size() < folder.size() - 1 ? source.size() : folder.size() - 1;
  std::memcpy(folder.data(), source.data(), n);
  folder[n] = '\0';
  CutAtLastFolderSeparator(folder.data());
  return folder.data();
}

void UpdaterController::OnBrowse() {
  if (std::optional<std::string> chosen = view_.ChooseHexFile(BrowseInitialFolder(m_strHexFile, app_.ProfileName()))) {
    m_strHexFile = BoundedPath(std::move(*chosen));
    view_.SetPathText(m_strHexFile);
  }
}

void UpdaterController::OnStart() {
  m_strHexFile = view_.GetPathText();
  view_.EnableWorkButtons(false);

  const DownloadOutcome outcome = RunFirmwareDownload(m_strHexFile, m_port, *this);
  // Once the port has been opened, both stay disabled until the program ends.
  if (outcome == DownloadOutcome::LoadFailed || outcome == DownloadOutcome::OpenFailed) {
    view_.EnableWorkButtons(true);
  }
}

void UpdaterController::OnFirmwareVersion() {
  // The query takes no path; reading the field here still makes its text the one saved at the end.
  m_strHexFile = view_.GetPathText();
  QueryFirmwareVersion(m_port, *this);
}

}  // namespace mardiko
