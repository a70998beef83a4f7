/*
 * A blocking WebSocket client that speaks the pusher-style frames of the push service. The
 * constructor connects and upgrades the connection. established must be the first read, and
 * subscribe requires the very next frame to confirm the subscription. next decodes the "data"
 * field, which arrives as JSON text, and records the server's close code once the connection is
 * closed.
 */
#include "testing/ws_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <stdexcept>

namespace kvor::testing {

namespace beast = boost::beast;
namespace asio = boost::asio;
using http::Json;

WsClient::WsClient(unsigned short port, const std::string& target) : ws_(io_) {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // SO_RCVTIMEO on the native socket makes a blocking read fail after 5 seconds. It is set before
  // the handshake, so the upgrade response is covered too.
  timeval limit{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ws_.handshake("127.0.0.1", target);
  // Every write is sent as a text frame.
  ws_.text(true);
}

WsClient::~WsClient() {
  beast::error_code ignored;
  // If the server has already closed the connection, nothing is done. Otherwise the TCP socket is
  // dropped without a WebSocket close handshake.
  if (!close_code_ && ws_.is_open()) beast::get_lowest_layer(ws_).socket().close(ignored);
}

Json WsClient::next() {
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws_.read(buffer, ec);
  // A clean close becomes {"closed": code}, so a test can assert on it instead of catching an
  // exception. Any other read error, including the timeout, throws.
  if (ec == beast::websocket::error::closed) {
    close_code_ = ws_.reason().code;
    return Json{{"closed", *close_code_}};
  }
  if (ec) throw std::runtime_error("websocket read: " + ec.message());
  Json frame = Json::parse(beast::buffers_to_string(buffer.data()));
  if (frame.contains("data") && frame["data"].is_string()) {
    // The parse runs without exceptions. When "data" is not JSON, it stays a string.
    auto data = Json::parse(frame["data"].get<std::string>(), nullptr, false);
    if (!data.is_discarded()) frame["data"] = std::move(data);
  }
  return frame;
}

std::string WsClient::established() {
  auto frame = next();
  if (frame.value("event", "") != "pusher:connection_established")
    throw std::runtime_error("expected the handshake, got " + frame.dump());
  // Returns the socket id, which tests need to sign private-channel subscriptions.
  return frame["data"]["socket_id"].get<std::string>();
}

void WsClient::send(const Json& frame) {
  ws_.write(asio::buffer(frame.dump()));
}

void WsClient::send_text(const std::string& text) {
  ws_.write(asio::buffer(text));
}

void WsClient::subscribe(const std::string& channel, const std::string& auth) {
  send(Json{{"event", "pusher:subscribe"}, {"data", {{"channel", channel}, {"auth", auth}}}});
  // Any other frame arriving first, such as an event, fails the subscription.
  auto frame = next();
  if (frame.value("event", "") != "pusher_internal:subscription_succeeded")
    throw std::runtime_error("subscription to " + channel + " failed: " + frame.dump());
}

}  // namespace kvor::testing
