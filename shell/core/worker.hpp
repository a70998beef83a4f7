#pragma once
// The worker runtime: one background thread that runs slow jobs (update downloads,
// hashing, unpacking) in order, away from the main thread. Results go back to the main
// thread through the port's run_on_main.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kvor::shell {

class Worker {
 public:
  explicit Worker(std::size_t max_queued = 8) : max_queued_(max_queued) {}
  /// Drops the jobs not started yet and waits for the running one.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  /// Queues a job; false when the queue is full or the worker is stopping.
  bool post(std::function<void()> job);

 private:
  void run();
  std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // started with the first job
};

}  // namespace kvor::shell
