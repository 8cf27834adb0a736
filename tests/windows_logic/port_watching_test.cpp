// The Windows port monitor's logic: a look at the list after each piece of news
// (a device notification, or the polling tick), and the changes between looks.
#include "port_watching.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace mardiko {
namespace {

struct Script {
  std::deque<bool> news;                    // what each wait for news gives; then none
  std::deque<std::set<std::string>> lists;  // what each look sees; an empty deque: the look fails
  int looks = 0;
};

auto Watching(Script& script, std::set<std::string> seen) {
  auto look = [&script](std::set<std::string>& nodes) {
    ++script.looks;
    if (script.lists.empty()) return false;
    nodes = script.lists.front();
    script.lists.pop_front();
    return true;
  };
  auto awaitNews = [&script](int /*ms*/) {
    if (script.news.empty()) return false;
    const bool news = script.news.front();
    script.news.pop_front();
    return news;
  };
  return PortWatching<decltype(look), decltype(awaitNews)>(look, awaitNews, std::move(seen));
}

std::vector<std::string> Told(const std::vector<PortChange>& changes) {
  std::vector<std::string> told;
  for (const PortChange& c : changes) told.push_back((c.added ? "+" : "-") + c.node);
  return told;
}

TEST(PortWatching, LooksOnlyWhenTold) {
  Script script{{false}, {{"COM5"}}, 0};
  auto watching = Watching(script, {});
  std::vector<PortChange> changes;
  EXPECT_TRUE(watching.Wait(50, changes));
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(script.looks, 0);
}

TEST(PortWatching, NewsThenALookTellsWhatChanged) {
  // News that changes nothing (another device) is passed over; the next one tells.
  Script script{{true, true}, {{"COM3"}, {"COM5", "COM7"}}, 0};
  auto watching = Watching(script, {"COM3"});
  std::vector<PortChange> changes;
  EXPECT_TRUE(watching.Wait(1000, changes));
  EXPECT_EQ(Told(changes), (std::vector<std::string>{"-COM3", "+COM5", "+COM7"}));
  EXPECT_EQ(script.looks, 2);
  // What was seen is the base of the next change.
  script.news = {true};
  script.lists = {{"COM7"}};
  changes.clear();
  EXPECT_TRUE(watching.Wait(1000, changes));
  EXPECT_EQ(Told(changes), (std::vector<std::string>{"-COM5"}));
}

TEST(PortWatching, ALookThatFailsEndsTheMonitor) {
  Script script{{true}, {}, 0};
  auto watching = Watching(script, {"COM5"});
  std::vector<PortChange> changes;
  EXPECT_FALSE(watching.Wait(1000, changes));
}

}  // namespace
}  // namespace mardiko
