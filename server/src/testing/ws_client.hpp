#pragma once
// A small blocking WebSocket client for tests of the push service.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <optional>
#include <string>

#include "http/types.hpp"

namespace kvor::testing {

class WsClient {
 public:
  /// Connects to ws://127.0.0.1:port<target>. Reads give up after a few seconds so that a
  /// missing frame fails the test instead of hanging it.
  WsClient(unsigned short port, const std::string& target);
  ~WsClient();

  /// The next frame, with "data" decoded from its JSON text.
  http::Json next();
  /// The socket id of the pusher:connection_established frame (read first).
  std::string established();
  void send(const http::Json& frame);
  /// Sends one text frame exactly as given.
  void send_text(const std::string& text);
  /// Subscribes with a signature and waits for pusher_internal:subscription_succeeded.
  void subscribe(const std::string& channel, const std::string& auth);
  /// The close code the server sent once next() found the connection closed; nullopt while open.
  [[nodiscard]] std::optional<std::uint16_t> close_code() const { return close_code_; }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::optional<std::uint16_t> close_code_;
};

}  // namespace kvor::testing
