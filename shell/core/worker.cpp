/*
 * Implements Worker's single background thread. post queues jobs under the mutex and starts the
 * thread on first use, and run waits on the condition variable and takes jobs one at a time in
 * FIFO order. The destructor sets stopping_, discards pending jobs and joins the thread.
 */
#include "core/worker.hpp"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kvor::shell {

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    // run checks stopping_ before taking a job, so once this is set no queued job starts.
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= max_queued_) return false;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) {
      try {
        // If thread creation throws, the job just queued is removed, so a false return means
        // nothing was queued.
        thread_ = std::thread([this] { run(); });
      } catch (...) {
        jobs_.pop_back();
        return false;
      }
    }
  }
  wake_.notify_one();
  return true;
}

void Worker::run() {
#ifdef __linux__
  // Background work yields to the main thread when the machine is busy (Linux takes a
  // nice value per thread).
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so post can queue more work meanwhile.
    job();
  }
}

}  // namespace kvor::shell
