#pragma once
// The main thread's event loop.
#include <functional>

namespace kvor::shell {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  /// Runs the loop until quit() (or the session ending) stops it.
  virtual void run() = 0;
  /// Ends run() soon; the core has recorded how the application ends before calling it.
  virtual void quit() = 0;
  /// Runs `work` on the main thread soon, always deferred, even from the main thread.
  /// Callable from any thread.
  virtual void run_on_main(std::function<void()> work) = 0;
};

}  // namespace kvor::shell
