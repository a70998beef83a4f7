#include "work/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace kvor::work {
namespace {

TEST(Pool, RunsTasksOffTheCallingThreadAndRefusesBeyondItsQueue) {
  Pool pool(1, 2);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<std::thread::id> where;
  ASSERT_TRUE(pool.submit([&] {
    where.set_value(std::this_thread::get_id());
    gate.wait();
  }));
  auto worker = where.get_future().get();  // the worker holds the first task
  EXPECT_NE(worker, std::this_thread::get_id());
  std::atomic<int> ran{0};
  EXPECT_TRUE(pool.submit([&] { ++ran; }));
  EXPECT_TRUE(pool.submit([&] { ++ran; }));
  EXPECT_FALSE(pool.submit([&] { ++ran; }));  // two waiting: full
  EXPECT_EQ(pool.queued(), 2u);
  release.set_value();
  // A throwing task does not stop the worker.
  while (!pool.submit([] { throw std::runtime_error("boom"); })) std::this_thread::yield();
  std::promise<void> last;
  while (!pool.submit([&] { last.set_value(); })) std::this_thread::yield();
  last.get_future().wait();
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace kvor::work
