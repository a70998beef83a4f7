#pragma once
// HTTP for the updater through libsoup 3, on the main loop.
#include <memory>
#include <string>

#include "core/desktop_port.hpp"

namespace kvor::shell::gtk {

class Http {
 public:
  explicit Http(const std::string& user_agent);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  void get(const std::string& url, const Headers& headers, std::function<void(HttpReply)> done);
  void download(const std::string& url, const Headers& headers, Download download);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvor::shell::gtk
