#pragma once
// Growing delays for guessable secrets: after a few free failures under one key (an
// account's e-mail, a client's address) each further failure makes that key wait twice as
// long as the one before, up to a ceiling. Held in memory with a bounded number of keys;
// a key quiet for twice the ceiling starts afresh.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kvor::auth {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rule {
    int free = 5;                           // failures answered before the first delay
    std::chrono::seconds first{1};          // the first delay, doubled by each failure after
    std::chrono::seconds ceiling{15 * 60};  // the longest delay
  };

  explicit Throttle(Rule rule, std::size_t max_keys = 100'000) : rule_(rule), max_keys_(max_keys) {}

  /// Whole seconds key must still wait (at least 1 while it waits); 0 when it may try now.
  [[nodiscard]] std::int64_t wait(std::string_view key, Clock::time_point now = Clock::now()) const;
  /// Counts one failure of key.
  void fail(std::string_view key, Clock::time_point now = Clock::now());
  /// Forgets key's failures (after a success).
  void clear(std::string_view key);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
    Clock::time_point until;
  };
  [[nodiscard]] bool stale(const Entry& entry, Clock::time_point now) const;

  Rule rule_;
  std::size_t max_keys_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kvor::auth
