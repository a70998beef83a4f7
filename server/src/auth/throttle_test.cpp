#include "auth/throttle.hpp"

#include <gtest/gtest.h>

namespace kvor::auth {
namespace {

using namespace std::chrono_literals;

TEST(Throttle, DelaysGrowAfterTheFreeFailuresUpToTheCeiling) {
  Throttle throttle({3, 2s, 10s});
  const auto t0 = Throttle::Clock::time_point{} + 1h;
  // Wait after each failure, in seconds.
  const std::vector<std::int64_t> expected{0, 0, 2, 4, 8, 10, 10};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    throttle.fail("a", t0);
    EXPECT_EQ(throttle.wait("a", t0), expected[i]) << "after failure " << i + 1;
  }
  EXPECT_EQ(throttle.wait("a", t0 + 9500ms), 1);  // rounded up: never "wait 0 s" while waiting
  EXPECT_EQ(throttle.wait("a", t0 + 10s), 0);
  EXPECT_EQ(throttle.wait("b", t0), 0);  // keys are apart
  throttle.clear("a");
  EXPECT_EQ(throttle.wait("a", t0), 0);
}

TEST(Throttle, AKeyQuietForTwiceTheCeilingStartsAfresh) {
  Throttle throttle({1, 1s, 4s});
  const auto t0 = Throttle::Clock::time_point{} + 1h;
  for (int i = 0; i < 5; ++i) throttle.fail("a", t0);
  EXPECT_EQ(throttle.wait("a", t0), 4);
  throttle.fail("a", t0 + 9s);
  EXPECT_EQ(throttle.wait("a", t0 + 9s), 1);  // counted as the first failure again
}

TEST(Throttle, MemoryStaysBoundedUnderAFloodOfKeys) {
  Throttle throttle({1, 60s, 60s}, 100);
  const auto t0 = Throttle::Clock::time_point{} + 1h;
  for (int i = 0; i < 1000; ++i) throttle.fail("flood" + std::to_string(i), t0 + std::chrono::milliseconds(i));
  // The newest keys are remembered; the oldest made room for them.
  EXPECT_GT(throttle.wait("flood999", t0 + 1s), 0);
  EXPECT_EQ(throttle.wait("flood0", t0 + 1s), 0);
}

}  // namespace
}  // namespace kvor::auth
