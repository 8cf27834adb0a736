// Picking adapters by USB serial number.
#include "device/serial_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

std::vector<SerialDevice> Present() {
  return {{"/dev/ttyACM0", "1234", "5678", "A1"},  {"/dev/ttyACM1", "1234", "5678", "B2"},
          {"/dev/ttyACM2", "1234", "5678", "DUP"}, {"/dev/ttyACM3", "1234", "5678", ""},
          {"/dev/ttyACM4", "1234", "5678", "DUP"}, {"/dev/ttyACM5", "1234", "5678", "c3"},
          {"/dev/ttyACM6", "1234", "5678", "C3"}};
}

std::vector<std::string> Ports(const SerialSelection& s) {
  std::vector<std::string> ports;
  for (const SerialDevice& a : s.adapters) ports.push_back(a.path);
  return ports;
}

// An empty message marks a row whose selection is expected to succeed; the test derives the
// expected Ok() from it, so there is no separate flag.
struct Row {
  const char* name;
  std::vector<std::string> serials;
  std::vector<std::string> ports;  // selected, in discovery's order
  std::string message;
};

class SelectBySerialTest : public ::testing::TestWithParam<Row> {};

TEST_P(SelectBySerialTest, PicksOrSaysWhyNot) {
  const SerialSelection s = SelectBySerial(Present(), GetParam().serials);
  EXPECT_EQ(Ports(s), GetParam().ports);
  EXPECT_EQ(SerialSelectionMessage(s), GetParam().message);
  EXPECT_EQ(s.Ok(), GetParam().message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectBySerialTest,
    ::testing::Values(Row{"One", {"B2"}, {"/dev/ttyACM1"}, ""},
                      Row{"SeveralInDiscoverysOrder", {"B2", "A1", "B2"}, {"/dev/ttyACM0", "/dev/ttyACM1"}, ""},
                      // As a user reads a label: a1 is A1, given twice it is one adapter.
                      Row{"CaseAside", {"a1", "b2", "A1"}, {"/dev/ttyACM0", "/dev/ttyACM1"}, ""},
                      Row{"DifferingOnlyInCaseAreShared",
                          {"C3"},
                          {},
                          "USB serial number C3 is shared by /dev/ttyACM5 and /dev/ttyACM6: flashing none of them"},
                      // An adapter without a serial number is never picked by an empty one.
                      Row{"EmptyPicksNothing", {""}, {}, "no adapter with USB serial number "},
                      Row{"AbsentFlashesNone", {"A1", "ZZ"}, {}, "no adapter with USB serial number ZZ"},
                      Row{"SharedFlashesNone",
                          {"A1", "DUP"},
                          {},
                          "USB serial number DUP is shared by /dev/ttyACM2 and /dev/ttyACM4: flashing none of them"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
