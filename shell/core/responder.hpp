#pragma once
// The loopback responder: every connection to 127.0.0.1:49200 gets the same 98-byte
// HTTP answer, so that the hosted web app in a browser can tell the desktop app runs.
#include <cstdint>
#include <string_view>
#include <thread>

namespace kvor::shell {

inline constexpr std::uint16_t kResponderPort = 49200;
inline constexpr std::string_view kResponderAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 2\r\n"
    "\r\n"
    "ok";
static_assert(kResponderAnswer.size() == 98);

class Responder {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { stop(); }

  /// Binds 127.0.0.1:port and answers on a thread of its own. False when the port is taken
  /// (the responder then stays silent); throws std::system_error when the thread cannot start.
  bool start(std::uint16_t port = kResponderPort);
  /// Stops accepting and joins the thread.
  void stop();

  std::uint16_t port() const { return port_; }

 private:
  void run();
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // stop() writes here: the loop never relies on a blocked accept waking
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace kvor::shell
