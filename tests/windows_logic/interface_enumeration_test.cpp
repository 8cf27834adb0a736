// Discovery's index loop against setup libraries played by tables: where it ends, what
// it passes over, and that a library failing every index can't keep it going.
#include "interface_enumeration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mardiko {
namespace {

// What one index gives; a found interface without a path is one whose detail query fails.
struct Index {
  IndexResult result;
  std::optional<std::string> path;
};

Index Found(const char* path) {
  return {IndexResult::Found, std::string(path)};
}
const Index kUnreadable{IndexResult::Found, std::nullopt};
const Index kFailing{IndexResult::Failed, std::nullopt};
const Index kEnd{IndexResult::End, std::nullopt};

std::vector<Index> Repeat(std::uint32_t count, const Index& index) {
  return std::vector<Index>(count, index);
}

std::vector<Index> Join(std::initializer_list<std::vector<Index>> parts) {
  std::vector<Index> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Case {
  const char* name;
  std::vector<Index> table;  // indices past its end give `beyond`
  Index beyond;
  std::vector<std::string> paths;
  std::uint32_t calls;  // indices asked for
};

TEST(InterfaceEnumeration, EndsAndPassesOverAsTheLibrarySays) {
  const std::uint32_t gap = kMaxFailingRun - 1;
  const std::vector<Case> cases = {
      {"no more items at 0", {}, kEnd, {}, 1},
      {"no more items ends even before failing indices", {Found("a"), kEnd}, kFailing, {"a"}, 2},
      {"every index fails: one run and no more", {}, kFailing, {}, kMaxFailingRun},
      {"gaps just short of a run, each after a find",
       Join({{Found("a")}, Repeat(gap, kFailing), {Found("b")}, Repeat(gap, kFailing), {Found("c"), kEnd}}),
       kFailing,
       {"a", "b", "c"},
       2 * gap + 4},
      {"a run ends it though more would follow",
       Join({{Found("a")}, Repeat(kMaxFailingRun, kFailing), {Found("b")}}),
       kEnd,
       {"a"},
       1 + kMaxFailingRun},
      {"an unreadable detail passes over that interface alone",
       {Found("a"), kUnreadable, Found("c"), kEnd},
       kEnd,
       {"a", "c"},
       4},
      {"unreadable interfaces don't count as failing indices",
       Join({Repeat(gap, kFailing), {kUnreadable}, Repeat(gap, kFailing), {Found("d"), kEnd}}),
       kEnd,
       {"d"},
       2 * gap + 3},
      {"a library that finds at every index stops at the total",
       {},
       Found("x"),
       std::vector<std::string>(kMaxInterfaceIndices, "x"),
       kMaxInterfaceIndices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t calls = 0;
    const Index* current = nullptr;
    const std::vector<std::string> paths = CollectInterfaces(
        [&](std::uint32_t index) {
          EXPECT_EQ(index, calls) << "indices are asked for in order, each once";
          ++calls;
          current = index < c.table.size() ? &c.table[index] : &c.beyond;
          return current->result;
        },
        [&] { return current->path; });
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(InterfaceEnumeration, PathInRecordNeedsItsZeroInside) {
  // A 4-byte size field, then the path; the record's size as the system reported it.
  const char record[] = "\x05\0\0\0\\\\.\\COM5\0junk";
  const std::size_t pathEnd = 4 + 8 + 1;
  EXPECT_EQ(PathInRecord(record, pathEnd, 4), "\\\\.\\COM5");
  EXPECT_EQ(PathInRecord(record, sizeof record, 4), "\\\\.\\COM5");
  EXPECT_EQ(PathInRecord(record, pathEnd - 1, 4), std::nullopt);  // cut before its zero
  EXPECT_EQ(PathInRecord(record, 4, 4), std::nullopt);            // no room for a path at all
  EXPECT_EQ(PathInRecord(record, pathEnd, pathEnd - 1), "");

  const std::string longPath = std::string(300, 'p') + '\0';  // any length is kept
  EXPECT_EQ(PathInRecord(longPath.data(), longPath.size(), 0), std::string(300, 'p'));
}

}  // namespace
}  // namespace mardiko
