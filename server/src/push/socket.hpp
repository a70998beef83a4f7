#pragma once
// One push-service WebSocket connection: reads client frames and hands them to the hub;
// queues outgoing frames so that exactly one write is in flight at a time.
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "http/types.hpp"

namespace kvor::push {

class Hub;

class Socket : public std::enable_shared_from_this<Socket> {
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

 public:
  Socket(Hub& hub, boost::beast::tcp_stream stream, std::string id);

  /// Completes the upgrade, then announces the connection or refuses a wrong key.
  void start(http::Request request, bool key_ok);
  /// Queues one text frame. Safe from any thread; on an I/O thread, with the socket idle,
  /// the write starts at once instead of waiting for another turn of the event loop.
  void send(std::shared_ptr<const std::string> text);
  /// Queues a close with the given code after the frames already queued.
  void close(std::uint16_t code, std::string reason);

  [[nodiscard]] const std::string& id() const { return id_; }

  // Owned by the hub, read and written only under its mutex.
  std::set<std::string> channels;
  std::map<std::string, std::string> presence_user;  // presence channel → user id

 private:
  void read();
  void on_message();
  // The server's side of keep-alive: after activity_timeout of silence send pusher:ping,
  // then close with 4201 unless something arrives within pong_timeout.
  void watch(std::chrono::steady_clock::duration after);
  void check_activity();
  void enqueue(std::shared_ptr<const std::string> text);  // nullptr: the close frame
  void write_next();
  void finish();

  Hub& hub_;
  Stream ws_;
  std::string id_;
  boost::asio::steady_timer activity_timer_;  // on the socket's strand
  std::chrono::steady_clock::time_point last_heard_;
  bool awaiting_pong_ = false;
  boost::beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;  // touched only on the socket's strand
  std::size_t sent_ = 0;                                  // bytes of queue_.front()'s frame already written
  boost::beast::websocket::close_reason close_reason_;
  bool closing_ = false;
  bool finished_ = false;
};

}  // namespace kvor::push
