// The window's language, the catalogue's entry of each message the core shows,
// and the room a translated label takes: no toolkit at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/messages.h"
#include "hexfile/messages.h"
#include "label_fit.h"
#include "message_catalogue.h"
#include "ui_language.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

TEST(UiLanguage, OverrideThenTheFirstKnownOfTheUsersLanguages) {
  const struct {
    const char* override;
    std::vector<std::string> preferred;
    UiLanguage expected;
  } cases[] = {
      {nullptr, {}, UiLanguage::English},
      {nullptr, {"C"}, UiLanguage::English},
      {nullptr, {"POSIX"}, UiLanguage::English},
      {nullptr, {"en-US"}, UiLanguage::English},
      {nullptr, {"ja-JP"}, UiLanguage::Japanese},
      {nullptr, {"ja_JP.UTF-8"}, UiLanguage::Japanese},
      {nullptr, {"JA"}, UiLanguage::Japanese},
      {nullptr, {"de-DE", "fr"}, UiLanguage::English},      // none we ship: the fallback
      {nullptr, {"de-DE", "ja-JP"}, UiLanguage::Japanese},  // the first we know
      {nullptr, {"en-GB", "ja-JP"}, UiLanguage::English},   // English preferred to Japanese
      {nullptr, {"jav", "ja"}, UiLanguage::Japanese},       // Javanese is not Japanese
      {"", {"ja-JP"}, UiLanguage::Japanese},                // empty: no override
      {"en", {"ja-JP"}, UiLanguage::English},
      {"ja", {"en-US"}, UiLanguage::Japanese},
      {"ja_JP.UTF-8", {}, UiLanguage::Japanese},
      {"de", {"ja-JP"}, UiLanguage::English},  // a language we don't ship: English
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PickUiLanguage(c.override, c.preferred), c.expected)
        << (c.override != nullptr ? c.override : "(unset)") << " / " << testing::PrintToString(c.preferred);
  }
}

TEST(MessageCatalogue, FindsEachMessageTheCoreShows) {
  const struct {
    std::string text;
    std::optional<CatalogueMessage> expected;
  } cases[] = {
      {std::string(kMsgFileOpenError), CatalogueMessage{"file open error.", ""}},
      {std::string(kMsgDownloadSuccess), CatalogueMessage{std::string(kMsgDownloadSuccess), ""}},
      {RecordFaultMessage(RecordFault::BadChecksum, 12), CatalogueMessage{"checksum error in line %1.", "12"}},
      {RecordFaultMessage(RecordFault::BadCharacter, 18446744073709551615u),
       CatalogueMessage{"invalid character in line %1.", "18446744073709551615"}},
      {std::string(kMsgCannotOpenPort) + " (rfc2217://h:1: connection refused)",
       CatalogueMessage{"Can not open Virtual UART COM driver (%1)", "rfc2217://h:1: connection refused"}},
      // Not the catalogue's: data, or a text that only looks like a message.
      {"Tavo OCD F/W V1.00", std::nullopt},
      {"checksum error in line .", std::nullopt},
      {"checksum error in line 1x.", std::nullopt},
      {"checksum error in line 12", std::nullopt},
      {"file open error. ", std::nullopt},
      {std::string(kMsgCannotOpenPort) + " ()", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<CatalogueMessage> found = CatalogueMessageOf(c.text);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.text;
    if (found) {
      EXPECT_EQ(found->source, c.expected->source) << c.text;
      EXPECT_EQ(found->argument, c.expected->argument) << c.text;
    }
  }
}

TEST(MessageCatalogue, EverySourceIsFoundAsItself) {
  // A whole message is its own source; the sources with a mark are listed once each.
  for (const std::string& source : CatalogueMessageSources()) {
    if (source.find("%1") != std::string::npos) continue;
    const std::optional<CatalogueMessage> found = CatalogueMessageOf(source);
    ASSERT_TRUE(found.has_value()) << source;
    EXPECT_EQ(found->source, source);
  }
}

TEST(LabelFit, TakesTheFreeRoomBesideItOnly) {
  const ControlRect label{10, 10, 40, 20};
  const ControlRect below{10, 25, 100, 40};  // not beside it
  const ControlRect beside{70, 5, 90, 15};   // beside it, from x 70
  const ControlRect leftOf{0, 10, 8, 20};    // to its left
  const struct {
    int needed;
    std::vector<ControlRect> others;
    int expected;
  } cases[] = {
      {20, {}, 30},  // fits: the template's width
      {30, {}, 30},
      {50, {below}, 50},                  // room to the dialog's edge
      {500, {below}, 190},                // cut at the dialog's edge (200 wide)
      {80, {below, beside, leftOf}, 60},  // up to the control beside it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FittedLabelWidth(label, c.needed, c.others, 200), c.expected) << c.needed;
  }
}

}  // namespace
