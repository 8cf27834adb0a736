#pragma once

// How the Windows port monitor turns news into changes, apart from the system's
// calls so that it can be tested anywhere: after news (a device notification, or
// the next tick where the system gives none) it looks at the list of ports, and a
// change is what differs from the look before.

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/port_monitor.h"

namespace mardiko {

// look(nodes): the ports present now, false when they can't be listed.
// awaitNews(ms): true when there is news (or it is time for a look) within ms
// milliseconds, false when the time passed without any.
template <typename Look, typename AwaitNews>
class PortWatching {
 public:
  PortWatching(Look look, AwaitNews awaitNews, std::set<std::string> seen)
      : look_(std::move(look)), awaitNews_(std::move(awaitNews)), seen_(std::move(seen)) {}

  // PortMonitor::Wait: true with the changes (none on time-out), false when a look failed.
  bool Wait(int timeoutMs, std::vector<PortChange>& changes) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (!awaitNews_(static_cast<int>(std::max<long long>(left, 0)))) return true;
      std::set<std::string> nodes;
      if (!look_(nodes)) return false;
      std::vector<std::string> added;
      std::vector<std::string> removed;
      std::set_difference(nodes.begin(), nodes.end(), seen_.begin(), seen_.end(), std::back_inserter(added));
      std::set_difference(seen_.begin(), seen_.end(), nodes.begin(), nodes.end(), std::back_inserter(removed));
      for (const std::string& node : removed) changes.push_back(PortChange{false, node});
      for (const std::string& node : added) changes.push_back(PortChange{true, node});
      seen_ = std::move(nodes);
      if (!changes.empty() || Clock::now() >= deadline) return true;
    }
  }

 private:
  Look look_;
  AwaitNews awaitNews_;
  std::set<std::string> seen_;
};

}  // namespace mardiko
