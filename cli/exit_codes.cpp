/*
 * Makes the exit code help texts from one table. Both public functions feed a HelpText code by
 * code and end with Done; ExitCodesHelp lets a command replace a meaning, and AllExitCodesHelp
 * walks the table in its order.
 */
#include "exit_codes.h"

#include <array>
#include <utility>

namespace mardiko {

namespace {

constexpr std::array<std::pair<ExitCode, const char*>, 8> kMeanings{{
    {kExitOk, "success"},
    {kExitLoadFailed, "the firmware file could not be loaded"},
    {kExitNoAdapter, "no adapter found, or its port could not be opened"},
    {kExitDeviceFailed, "the transfer or the version query failed"},
    {kExitWriteFailed, "an output file (image -o, flash --log) could not be written"},
    {kExitVersionMismatch, "the adapter runs another firmware version"},
    {kExitUsage, "bad usage"},
    {kExitInternal, "an unexpected internal error"},
}};

// Help texts are printed as they are: keep their lines short enough to read.
constexpr std::size_t kHelpWidth = 96;

// A code that is not in the table gives an empty text, not null, so Add can join it.
const char* UsualMeaning(ExitCode code) {
  for (const auto& [c, meaning] : kMeanings) {
    if (c == code) return meaning;
  }
  return "";
}

class HelpText {
 public:
  void Add(ExitCode code, const char* meaning) {
    const std::string item = std::to_string(static_cast<int>(code)) + ' ' + meaning;
    const char* separator = count_ == 0 ? " " : "; ";
    // The 2 is for the separator before the item, the 1 for the mark after it. With 90 characters
    // on the line, an item of 9 makes 102, over 96, and starts a new line.
    if (lineLength_ + 2 + item.size() + 1 > kHelpWidth) {
      text_ += count_ == 0 ? "\n" : ";\n";
      lineLength_ = 0;
    } else {
      text_ += separator;
      lineLength_ += 2;
    }
    text_ += item;
    lineLength_ += item.size();
    ++count_;
  }
  std::string Done() const { return text_ + "."; }

 private:
  std::string text_ = "Exit codes:";
  // Must stay declared after text_, whose size it reads when it is initialized.
  std::size_t lineLength_ = text_.size();
  int count_ = 0;
};

}  // namespace

std::string ExitCodesHelp(std::initializer_list<ExitCodeUse> codes) {
  HelpText help;
  for (const ExitCodeUse& use : codes)
    help.Add(use.code, use.meaning != nullptr ? use.meaning : UsualMeaning(use.code));
  return help.Done();
}

std::string AllExitCodesHelp() {
  HelpText help;
  for (const auto& [code, meaning] : kMeanings) help.Add(code, meaning);
  return help.Done();
}

}  // namespace mardiko
