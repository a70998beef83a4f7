/*
 * Counts failures per key in a map guarded by one mutex, which every method locks. fail() records
 * a failure and sets until, the time the key must wait for. wait() turns that time into whole
 * seconds and clear() drops the key. Stale entries are removed only inside fail(): the key's own
 * entry, and all of them when the map reaches max_keys_.
 */
#include "auth/throttle.hpp"

#include <algorithm>
#include <vector>

namespace kvor::auth {

// Both conditions must hold, so an entry still inside its delay is never stale, however old its
// last failure.
bool Throttle::stale(const Entry& entry, Clock::time_point now) const {
  return now >= entry.until && now - entry.last > 2 * rule_.ceiling;
}

std::int64_t Throttle::wait(std::string_view key, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string{key});
  if (it == entries_.end() || now >= it->second.until) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.until - now).count();
  // Rounds up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2. Under 1 ms truncates
  // to 0 and max lifts it to 1.
  return std::max<std::int64_t>(1, (left + 999) / 1000);
}

void Throttle::fail(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string{key});
  // Dropping a stale entry makes this failure count as the first again.
  if (it != entries_.end() && stale(it->second, now)) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    if (entries_.size() >= max_keys_) {
      std::erase_if(entries_, [&](const auto& item) { return stale(item.second, now); });
      // Still full: the least recently failed half goes, so a flood of fresh keys cannot
      // keep the map from remembering new ones.
      if (entries_.size() >= max_keys_) {
        std::vector<Clock::time_point> times;
        times.reserve(entries_.size());
        for (const auto& [name, entry] : entries_) times.push_back(entry.last);
        auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
        std::nth_element(times.begin(), middle, times.end());
        const auto cut = *middle;
        std::erase_if(entries_, [&](const auto& item) { return item.second.last <= cut; });
      }
    }
    it = entries_.emplace(std::string{key}, Entry{}).first;
  }
  auto& entry = it->second;
  ++entry.failures;
  entry.last = now;
  // With free 3 and first 2 s, failures 1 and 2 give over ≤ 0 and no delay. Failure 3 gives 2 s
  // and failure 4 gives 4 s.
  const int over = entry.failures - rule_.free + 1;  // the free-th failure starts the first delay
  if (over > 0) {
    auto delay = rule_.first;
    // Doubling stops once the ceiling is reached, so many failures cannot overflow the duration.
    for (int i = 1; i < over && delay < rule_.ceiling; ++i) delay *= 2;
    entry.until = now + std::min(delay, rule_.ceiling);
  }
}

void Throttle::clear(std::string_view key) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::string{key});
}

}  // namespace kvor::auth
