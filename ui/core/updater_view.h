#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mardiko {

// What the main window's behaviour needs of a toolkit. Texts are 8-bit bytes as
// the settings file and the file system hold them; a view that can't display a
// byte sequence must still hand the same bytes back while the text is unedited.
class IUpdaterView {
 public:
  enum class Ending { Ok, Cancel };

  virtual ~IUpdaterView() = default;

  // The text of the path field (1000).
  virtual std::string GetPathText() = 0;
  virtual void SetPathText(const std::string& text) = 0;
  // "Start" (1002) and "F/W Ver." (1003), always together.
  virtual void EnableWorkButtons(bool enabled) = 0;
  // The open dialog for a hex file, starting in initialFolder; the chosen full
  // path, or nothing when it was cancelled or failed.
  virtual std::optional<std::string> ChooseHexFile(const std::string& initialFolder) = 0;
  // A modal box captioned with the application's name, the text and OK.
  virtual void ShowMessage(std::string_view text) = 0;
  // The About box, modally; it reads its own lines (ProgramAboutLines).
  virtual void RunAboutBox() = 0;
  // Ends the modal window; the controller has already taken what it needs.
  virtual void EndDialog(Ending how) = 0;
};

}  // namespace mardiko
