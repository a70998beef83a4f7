#include "push/socket.hpp"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>

#include "http/input.hpp"
#include "push/hub.hpp"

namespace kvor::push {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

Socket::Socket(Hub& hub, beast::tcp_stream stream, std::string id, std::shared_ptr<void> lease)
    : hub_(hub),
      ws_(std::move(stream)),
      id_(std::move(id)),
      activity_timer_(ws_.get_executor()),
      allowance_(hub.settings_.client_frame_burst),
      allowance_at_(std::chrono::steady_clock::now()),
      lease_(std::move(lease)),
      writer_(ws_.get_executor()) {
  const int fd = ::dup(ws_.next_layer().socket().native_handle());
  if (fd >= 0) {
    beast::error_code ignored;
    writer_.assign(fd, ignored);
  }
}

namespace {
/// The activity timeout as announced in the handshake: whole seconds, at least one.
long long announced_seconds(std::chrono::milliseconds timeout) {
  return std::max<long long>(1, (timeout.count() + 999) / 1000);
}

// How long a client that broke a limit has to answer the close frame before the connection
// is cut.
constexpr auto kCloseGrace = std::chrono::seconds(2);

// Client frames are small control messages (subscribe, ping); anything deeper or larger is
// refused unread.
const http::JsonLimits kFrameLimits{64 * 1024, 16, 1024};
}  // namespace

void Socket::start(http::Request request, bool key_ok) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(64 * 1024);
  ws_.text(true);
  // Control pings count against the client's allowance like any other frame: Beast answers
  // each with a pong, and a client must not make it write without end.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping && !within_rate())
      abort(4301, "Client event rejected due to rate limit");
  });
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
    bool closing = false;
    {
      std::lock_guard lock(self->write_mutex_);
      closing = self->closing_ || self->write_failed_;
    }
    if (closing) {
      // Only the answer to the close matters now.
      self->buffer_.consume(self->buffer_.size());
    } else if (!self->within_rate()) {
      self->buffer_.consume(self->buffer_.size());
      self->abort(4301, "Client event rejected due to rate limit");
    } else {
      self->on_message();
    }
    self->read();
  });
}

void Socket::on_message() {
  const std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  auto error = [this](std::string message) {
    send(std::make_shared<const std::string>(frame("pusher:error", Json{{"code", nullptr}, {"message", message}})));
  };
  auto parsed_frame = http::read_json(text, kFrameLimits);
  Json& message = parsed_frame.value;
  if (!parsed_frame.ok() || !message.is_object() || !message.contains("event") || !message["event"].is_string())
    return error("Invalid message: expected a JSON object with an event");
  const std::string event = message["event"].get<std::string>();
  Json data = message.value("data", Json::object());
  if (data.is_string()) {
    auto parsed = http::read_json(data.get<std::string>(), kFrameLimits);
    if (parsed.ok()) data = std::move(parsed.value);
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

bool Socket::within_rate() {
  const auto& settings = hub_.settings_;
  const auto now = std::chrono::steady_clock::now();
  const double refill = std::chrono::duration<double>(now - allowance_at_).count() * settings.client_frames_per_second;
  allowance_ = std::min<double>(settings.client_frame_burst, allowance_ + refill);
  allowance_at_ = now;
  if (allowance_ < 1) return false;
  allowance_ -= 1;
  return true;
}

void Socket::abort(std::uint16_t code, std::string reason) {
  send(std::make_shared<const std::string>(frame("pusher:error", Json{{"code", code}, {"message", reason}})));
  close(code, std::move(reason));
  cut_after(kCloseGrace);
}

void Socket::cut_after(std::chrono::steady_clock::duration grace) {
  // On the strand: the activity timer is free once a close is queued (check_activity stops).
  boost::asio::dispatch(ws_.get_executor(), [self = shared_from_this(), grace] {
    if (self->finished_) return;
    self->activity_timer_.expires_after(grace);
    self->activity_timer_.async_wait([self](beast::error_code ec) {
      if (ec || self->finished_) return;
      // Closing the descriptor ends the pending read, which finishes the socket.
      auto& stream = beast::get_lowest_layer(self->ws_);
      beast::error_code ignored;
      stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      stream.close();
    });
  });
}

void Socket::watch(std::chrono::steady_clock::duration after) {
  activity_timer_.expires_after(after);
  activity_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->check_activity();
  });
}

void Socket::check_activity() {
  if (finished_) return;
  {
    std::lock_guard lock(write_mutex_);
    if (closing_) return;
  }
  const auto& settings = hub_.settings_;
  if (awaiting_pong_) return close(4201, "Pong reply not received");
  const auto silent = std::chrono::steady_clock::now() - last_heard_;
  if (silent < settings.activity_timeout) return watch(settings.activity_timeout - silent);
  awaiting_pong_ = true;
  send(std::make_shared<const std::string>(frame("pusher:ping", Json::object())));
  watch(settings.pong_timeout);
}

void Socket::send(std::shared_ptr<const std::string> text) {
  enqueue(std::move(text));
}

void Socket::close(std::uint16_t code, std::string reason) {
  std::lock_guard lock(write_mutex_);
  if (closing_ || write_failed_) return;
  close_reason_ = websocket::close_reason{code};
  close_reason_.reason = std::move(reason);
  closing_ = true;
  queue_.push_back(nullptr);
  if (queue_.size() == 1 && !waiting_) write_locked();
}

void Socket::drop_queue_locked() {
  queue_.clear();
  queued_bytes_ = 0;
  sent_ = 0;
}

namespace {
/// A server close frame with code and reason (under 124 bytes).
std::string close_frame(std::uint16_t code, std::string_view reason) {
  std::string out;
  out.push_back(static_cast<char>(0x88));
  out.push_back(static_cast<char>(2 + reason.size()));
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xff));
  out.append(reason);
  return out;
}
}  // namespace

void Socket::enqueue(std::shared_ptr<const std::string> text) {
  std::lock_guard lock(write_mutex_);
  if (closing_ || write_failed_) return;
  const auto& settings = hub_.settings_;
  if (queue_.size() >= settings.max_queued_frames || queued_bytes_ + text->size() > settings.max_queued_bytes) {
    // The client stopped reading: what it missed is dropped and the connection ends. A
    // close frame goes out only when the kernel takes it whole at a frame boundary.
    const bool at_boundary = sent_ == 0;
    drop_queue_locked();
    closing_ = true;
    const int fd = writer_.native_handle();
    if (at_boundary && fd >= 0) {
      const auto bytes = close_frame(4100, "Over capacity");
      [[maybe_unused]] auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    cut_after(std::chrono::steady_clock::duration::zero());
    return;
  }
  queued_bytes_ += text->size();
  queue_.push_back(std::move(text));
  if (queue_.size() == 1 && !waiting_) write_locked();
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
// shared payload together, by the thread that hands the frame over, under the socket's write
// lock. On an idle connection that is the whole cost of a frame: no composed write, no task
// posted to the socket's strand, no completion handler, so a broadcast to a thousand sockets
// is about a thousand system calls spread over the threads that deliver it. When the kernel's
// buffer is full the socket waits on its strand for room and carries on from the byte it
// reached; frames sent meanwhile queue behind.
//
// The writes go through a duplicate of the connection's descriptor that only this lock
// guards. Beast may close its own descriptor on the strand at any moment (a timeout, the end
// of the close handshake); the duplicate keeps its number from being reused by another
// connection while a write is in progress, and is closed, under the lock, when the socket
// finishes.
//
// Beast still reads, and writes only the close handshake (queued behind every frame, so it
// never overlaps one) and its automatic answer to a client's ping control frame. Browser and
// pusher-js clients ping with pusher:ping text events instead, so that answer can only meet
// a half-written frame of ours on a client that both sends control pings and stops reading.
void Socket::write_locked() {
  const int fd = writer_.native_handle();
  while (!queue_.empty()) {
    const auto& next = queue_.front();
    if (!next) {
      boost::asio::post(ws_.get_executor(), [self = shared_from_this()] {
        self->ws_.async_close(self->close_reason_, [self](beast::error_code) {
          std::lock_guard lock(self->write_mutex_);
          self->drop_queue_locked();
        });
      });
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
    const ssize_t written = fd < 0 ? -1 : ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0 && (fd < 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))) {
      drop_queue_locked();
      write_failed_ = true;
      return;
    }
    if (written > 0) sent_ += static_cast<std::size_t>(written);
    if (sent_ == total) {
      sent_ = 0;
      queued_bytes_ -= next->size();
      queue_.pop_front();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    waiting_ = true;
    boost::asio::post(ws_.get_executor(), [self = shared_from_this()] { self->wait_writable(); });
    return;
  }
}

void Socket::wait_writable() {
  writer_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                     [self = shared_from_this()](beast::error_code ec) {
                       std::lock_guard lock(self->write_mutex_);
                       self->waiting_ = false;
                       if (ec) {
                         self->drop_queue_locked();
                         self->write_failed_ = true;
                         return;
                       }
                       self->write_locked();
                     });
}

void Socket::finish() {
  if (finished_) return;
  finished_ = true;
  activity_timer_.cancel();
  {
    std::lock_guard lock(write_mutex_);
    write_failed_ = true;
    drop_queue_locked();
    beast::error_code ignored;
    writer_.close(ignored);
  }
  hub_.remove(shared_from_this());
}

}  // namespace kvor::push
