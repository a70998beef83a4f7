#pragma once
// One push-service WebSocket connection: reads client frames and hands them to the hub;
// writes outgoing frames in order, from whichever thread hands them over.
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "http/types.hpp"
#include "push/grant.hpp"

namespace kvor::push {

class Hub;

class Socket : public std::enable_shared_from_this<Socket> {
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

 public:
  Socket(Hub& hub, boost::beast::tcp_stream stream, std::string id, std::shared_ptr<void> lease = {});

  /// Completes the upgrade, then announces the connection or refuses a wrong key.
  void start(http::Request request, bool key_ok);
  /// Sends one text frame. Safe from any thread: with nothing queued the frame is written
  /// at once on the calling thread, otherwise it waits its turn behind the queued ones.
  void send(std::shared_ptr<const std::string> text);
  /// Queues a close with the given code after the frames already queued.
  void close(std::uint16_t code, std::string reason);

  [[nodiscard]] const std::string& id() const { return id_; }

  // Owned by the hub, read and written only under its mutex.
  std::set<std::string> channels;
  std::map<std::string, std::string> presence_user;  // presence channel → user id
  std::map<std::string, Grant> grants;               // channel → who asked for its signature

 private:
  void read();
  void on_message();
  // Takes one frame from the client's allowance; false once it is spent.
  bool within_rate();
  // Ends a connection that broke a limit: the close frame with code when it can still be
  // written, and the connection itself shortly after even if the client never answers.
  void abort(std::uint16_t code, std::string reason);
  void cut_after(std::chrono::steady_clock::duration grace);
  // The server's side of keep-alive: after activity_timeout of silence send pusher:ping,
  // then close with 4201 unless something arrives within pong_timeout.
  void watch(std::chrono::steady_clock::duration after);
  void check_activity();
  void enqueue(std::shared_ptr<const std::string> text);  // nullptr: the close frame
  void write_locked();                                    // with write_mutex_ held
  void drop_queue_locked();                               // with write_mutex_ held
  void wait_writable();
  void finish();

  Hub& hub_;
  Stream ws_;
  std::string id_;
  boost::asio::steady_timer activity_timer_;  // on the socket's strand
  std::chrono::steady_clock::time_point last_heard_;
  bool awaiting_pong_ = false;
  boost::beast::flat_buffer buffer_;
  double allowance_ = 0;  // frames the client may still send now; on the socket's strand
  std::chrono::steady_clock::time_point allowance_at_;
  std::shared_ptr<void> lease_;  // released with the socket

  // The write side, shared by every thread that sends.
  std::mutex write_mutex_;
  boost::asio::posix::stream_descriptor writer_;  // a duplicate of the connection's descriptor
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t sent_ = 0;       // bytes of queue_.front()'s frame already written
  bool waiting_ = false;       // the kernel's buffer was full: a wait for room is pending
  bool write_failed_ = false;  // the connection is gone for writing: later frames are dropped
  boost::beast::websocket::close_reason close_reason_;
  bool closing_ = false;  // a close is queued; nothing may follow it

  bool finished_ = false;  // on the socket's strand
};

}  // namespace kvor::push
