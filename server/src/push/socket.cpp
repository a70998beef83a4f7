#include "push/socket.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <cerrno>

#include "push/hub.hpp"

namespace kvor::push {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

Socket::Socket(Hub& hub, beast::tcp_stream stream, std::string id)
    : hub_(hub), ws_(std::move(stream)), id_(std::move(id)), activity_timer_(ws_.get_executor()) {}

namespace {
/// The activity timeout as announced in the handshake: whole seconds, at least one.
long long announced_seconds(std::chrono::milliseconds timeout) {
  return std::max<long long>(1, (timeout.count() + 999) / 1000);
}
}  // namespace

void Socket::start(http::Request request, bool key_ok) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(64 * 1024);
  ws_.text(true);
  auto req = std::make_shared<http::Request>(std::move(request));
  ws_.async_accept(*req, [self = shared_from_this(), req, key_ok](beast::error_code ec) {
    if (ec) return;
    if (!key_ok) {
      self->send(std::make_shared<const std::string>(
          frame("pusher:error", Json{{"code", 4001}, {"message", "App key not recognised"}})));
      self->close(4001, "App key not recognised");
      self->read();
      return;
    }
    self->hub_.add(self);
    self->send(std::make_shared<const std::string>(
        frame("pusher:connection_established",
              Json{{"socket_id", self->id_},
                   {"activity_timeout", announced_seconds(self->hub_.settings_.activity_timeout)}})));
    self->last_heard_ = std::chrono::steady_clock::now();
    self->watch(self->hub_.settings_.activity_timeout);
    self->read();
  });
}

void Socket::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->finish();
    // Any frame from the client shows it is alive, a pong or otherwise.
    self->last_heard_ = std::chrono::steady_clock::now();
    self->awaiting_pong_ = false;
    self->on_message();
    self->read();
  });
}

void Socket::on_message() {
  const std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  auto error = [this](std::string message) {
    send(std::make_shared<const std::string>(frame("pusher:error", Json{{"code", nullptr}, {"message", message}})));
  };
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("event") || !message["event"].is_string())
    return error("Invalid message: expected a JSON object with an event");
  const std::string event = message["event"].get<std::string>();
  Json data = message.value("data", Json::object());
  if (data.is_string()) {
    Json parsed = Json::parse(data.get<std::string>(), nullptr, false);
    if (!parsed.is_discarded()) data = std::move(parsed);
  }
  if (event == "pusher:ping") {
    send(std::make_shared<const std::string>(frame("pusher:pong", Json::object())));
  } else if (event == "pusher:pong") {
    // Keep-alive answer; nothing to do.
  } else if (event == "pusher:subscribe") {
    if (!data.is_object()) return error("Invalid subscribe: data must be an object");
    hub_.subscribe(shared_from_this(), data);
  } else if (event == "pusher:unsubscribe") {
    if (!data.is_object() || !data.contains("channel") || !data["channel"].is_string())
      return error("Invalid unsubscribe: data.channel must be a text");
    hub_.unsubscribe(shared_from_this(), data["channel"].get<std::string>());
  } else if (event.rfind("client-", 0) == 0) {
    error("Client events are not enabled");
  } else {
    error("Unsupported event");
  }
}

void Socket::watch(std::chrono::steady_clock::duration after) {
  activity_timer_.expires_after(after);
  activity_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->check_activity();
  });
}

void Socket::check_activity() {
  if (finished_ || closing_) return;
  const auto& settings = hub_.settings_;
  if (awaiting_pong_) return close(4201, "Pong reply not received");
  const auto silent = std::chrono::steady_clock::now() - last_heard_;
  if (silent < settings.activity_timeout) return watch(settings.activity_timeout - silent);
  awaiting_pong_ = true;
  send(std::make_shared<const std::string>(frame("pusher:ping", Json::object())));
  watch(settings.pong_timeout);
}

void Socket::send(std::shared_ptr<const std::string> text) {
  boost::asio::dispatch(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
    self->enqueue(std::move(text));
  });
}

void Socket::close(std::uint16_t code, std::string reason) {
  boost::asio::dispatch(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
    if (self->closing_ || self->finished_) return;
    self->close_reason_ = websocket::close_reason{code};
    self->close_reason_.reason = reason;
    self->enqueue(nullptr);
  });
}

void Socket::enqueue(std::shared_ptr<const std::string> text) {
  if (closing_ || finished_) return;
  if (!text) closing_ = true;
  queue_.push_back(std::move(text));
  if (queue_.size() == 1) write_next();
}

namespace {
/// The header of an unmasked, unfragmented server text frame of size bytes; returns its length.
std::size_t text_header(std::size_t size, std::array<unsigned char, 10>& out) {
  out[0] = 0x81;  // FIN, text
  if (size < 126) {
    out[1] = static_cast<unsigned char>(size);
    return 2;
  }
  if (size <= 0xffff) {
    out[1] = 126;
    out[2] = static_cast<unsigned char>(size >> 8);
    out[3] = static_cast<unsigned char>(size & 0xff);
    return 4;
  }
  out[1] = 127;
  for (std::size_t i = 0; i < 8; ++i) out[2 + i] = static_cast<unsigned char>((size >> (56 - 8 * i)) & 0xff);
  return 10;
}
}  // namespace

// Text frames are framed here and written with one non-blocking sendmsg, header and the
// shared payload together, straight from the strand. On an idle connection that is the
// whole cost of a frame: no composed write, no completion handler, so a broadcast to a
// thousand sockets is about a thousand system calls. When the kernel's buffer is full the
// socket waits for it to drain and carries on from the byte it reached.
//
// Beast still reads, and writes only the close handshake (queued behind every frame, so it
// never overlaps one) and its automatic answer to a client's ping control frame. Browser and
// pusher-js clients ping with pusher:ping text events instead, so that answer can only meet
// a half-written frame of ours on a client that both sends control pings and stops reading.
void Socket::write_next() {
  const int fd = ws_.next_layer().socket().native_handle();
  while (!queue_.empty()) {
    const auto& next = queue_.front();
    if (!next) {
      ws_.async_close(close_reason_, [self = shared_from_this()](beast::error_code) { self->queue_.clear(); });
      return;
    }
    std::array<unsigned char, 10> header{};
    const std::size_t header_size = text_header(next->size(), header);
    const std::size_t total = header_size + next->size();

    std::array<iovec, 2> parts{};
    std::size_t count = 0;
    if (sent_ < header_size) parts[count++] = iovec{header.data() + sent_, header_size - sent_};
    const std::size_t body_from = sent_ > header_size ? sent_ - header_size : 0;
    if (body_from < next->size())
      parts[count++] = iovec{const_cast<char*>(next->data()) + body_from, next->size() - body_from};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    const ssize_t written = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      queue_.clear();
      closing_ = true;
      return;
    }
    if (written > 0) sent_ += static_cast<std::size_t>(written);
    if (sent_ == total) {
      sent_ = 0;
      queue_.pop_front();
      continue;
    }
    ws_.next_layer().socket().async_wait(boost::asio::socket_base::wait_write,
                                         [self = shared_from_this()](beast::error_code ec) {
                                           if (ec) {
                                             self->queue_.clear();
                                             self->closing_ = true;
                                             return;
                                           }
                                           self->write_next();
                                         });
    return;
  }
}

void Socket::finish() {
  if (finished_) return;
  finished_ = true;
  activity_timer_.cancel();
  hub_.remove(shared_from_this());
}

}  // namespace kvor::push
