#pragma once
// A fixed set of worker threads for slow work (password hashing, searches) so that the
// I/O threads keep serving. The queue is bounded: a full pool refuses new work at once
// and the caller answers 503 instead of letting waiting requests pile up.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvor::work {

class Pool {
 public:
  /// threads: at least one; queue_limit: tasks waiting beyond those running.
  Pool(unsigned threads, std::size_t queue_limit);
  ~Pool();  // runs what is queued, then joins
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  /// Queues task; false (and task dropped) when the queue is full or the pool stopping.
  /// A task must not throw; an escaping exception is swallowed so the worker survives.
  [[nodiscard]] bool submit(std::function<void()> task);

  [[nodiscard]] std::size_t queued() const;
  [[nodiscard]] unsigned threads() const { return static_cast<unsigned>(workers_.size()); }

 private:
  void run();

  std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kvor::work
