#pragma once
// HTTP for the updater through libsoup 3: blocking GETs made on the worker thread, each in
// a session of its own (a libsoup session belongs to the thread that made it), and a way
// to cancel every transfer in flight from any thread.
#include <gio/gio.h>

#include <mutex>
#include <set>
#include <string>

#include "core/ports/http.hpp"

namespace kvor::shell::gtk {

class Http {
 public:
  explicit Http(std::string user_agent) : user_agent_(std::move(user_agent)) {}
  ~Http() { cancel_all(); }
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  /// Blocking; never call it on the main thread.
  HttpReply fetch(const std::string& url, const Headers& headers, const HttpSink& sink);
  void cancel_all();

 private:
  std::string user_agent_;
  std::mutex mutex_;
  std::set<GCancellable*> in_flight_;
};

}  // namespace kvor::shell::gtk
