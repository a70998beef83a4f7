#include "http/server.hpp"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>
#include <chrono>
#include <vector>

#include "http/form_body.hpp"

namespace kvor::http {

namespace beast = boost::beast;

namespace {

// After a refusal the rest of the client's request is read and thrown away for a moment
// before the connection closes: closing with unread input resets the connection, and the
// client could lose the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1024 * 1024;
// The longest pause allowed while an upload's body arrives.
constexpr auto kUploadPause = std::chrono::seconds(60);
// A connection over the limits still gets its answer, but only this long to send its header.
constexpr auto kRefusedHeaderTime = std::chrono::seconds(5);

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// The one message framing this server reads besides Content-Length: Transfer-Encoding
/// exactly "chunked", once, and never beside a Content-Length (either could be what a
/// proxy in front used, which is how requests get smuggled).
bool acceptable_framing(const bhttp::fields& fields) {
  const auto encodings = fields.count(bhttp::field::transfer_encoding);
  if (encodings == 0) return true;
  if (encodings > 1 || fields.count(bhttp::field::content_length) > 0) return false;
  return iequals(trimmed(fields[bhttp::field::transfer_encoding]), "chunked");
}

/// Errors of a malformed request (answered with 400), as against a connection that ended.
bool malformed(const beast::error_code& ec) {
  if (ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category()) return false;
  return ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message && ec != bhttp::error::need_more &&
         ec != bhttp::error::need_buffer;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Listener::Handlers> handlers, ConnectionLimiter::Lease lease,
          boost::asio::ip::address peer, bool over_limit)
      : stream_(std::move(socket)),
        handlers_(std::move(handlers)),
        lease_(std::move(lease)),
        peer_(std::move(peer)),
        over_limit_(over_limit) {}

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(std::max(handlers_->limits.body_bytes, handlers_->limits.largest_upload_bytes));
    parser_->header_limit(handlers_->limits.header_bytes);
    stream_.expires_after(over_limit_ ? std::chrono::seconds(kRefusedHeaderTime) : std::chrono::seconds(60));
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) {
      // A request line that never ended within the limit, or a long target, is a long
      // target; a request line that was read leaves the fields at fault.
      const auto target = parser_->get().target();
      if (target.empty() || target.size() > handlers_->limits.target_bytes)
        return refuse({}, Status::uri_too_long, "Request target too long", "uri_too_long");
      return refuse({}, Status::request_header_fields_too_large, "Request header fields too large",
                    "header_too_large");
    }
    if (ec == bhttp::error::body_limit) return refuse_body();
    if (malformed(ec)) return refuse({}, Status::bad_request, "Malformed request", "bad_request");
    if (ec) return close();

    const auto& header = parser_->get();
    Request seen;
    if (over_limit_) {
      seen.base() = header.base();
      return refuse(std::move(seen), Status::service_unavailable, "Too many connections", "too_many_connections");
    }
    if (header.target().size() > handlers_->limits.target_bytes) {
      seen.base() = header.base();
      return refuse(std::move(seen), Status::uri_too_long, "Request target too long", "uri_too_long");
    }
    // The ordinary limit, or the larger one of an upload route.
    std::uint64_t allowed = handlers_->limits.body_bytes;
    std::optional<std::uint64_t> upload;
    if (handlers_->limits.upload_bytes) upload = handlers_->limits.upload_bytes(header.method(), header.target());
    // An upload's multipart body goes to disk as it arrives; anything else sent to the same
    // route is read into memory and keeps the ordinary limit then.
    const auto length = parser_->content_length();
    const bool spooled = upload && handlers_->limits.upload_folder && (!length || *length > 0) &&
                         multipart_boundary(header[bhttp::field::content_type]).has_value();
    if (upload && (spooled || !handlers_->limits.upload_folder)) allowed = *upload;
    if (length && *length > allowed) return refuse_body();
    if (!acceptable_framing(header)) {
      seen.base() = header.base();
      return refuse(std::move(seen), Status::bad_request, "Unsupported message framing", "bad_request");
    }
    if (spooled) {
      if (!handlers_->limits.admit_upload) return read_form(allowed);
      // Nothing of an upload reaches the disk before its sender is known; the check may run on
      // another thread, and its answer comes back to this connection's strand.
      auto header_only = std::make_shared<Request>();
      header_only->base() = header.base();
      handlers_->limits.admit_upload(*header_only, [self = shared_from_this(), header_only, allowed](bool admitted) {
        asio::dispatch(self->stream_.get_executor(), [self, header_only, allowed, admitted] {
          if (admitted) return self->read_form(allowed);
          self->refuse(std::move(*header_only), Status::unauthorized, "Não autenticado.", {});
        });
      });
      return;
    }
    parser_->body_limit(allowed);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code read_ec, std::size_t) { self->on_read(read_ec); });
  }

  void read_form(std::uint64_t allowed) {
    form_parser_.emplace(std::move(*parser_));
    parser_.reset();
    form_parser_->body_limit(allowed);
    form_parser_->get().body().folder = *handlers_->limits.upload_folder;
    read_form_more();
  }

  // An upload may take longer than any fixed time on a slow line: the deadline is for a
  // pause, renewed as the body keeps arriving.
  void read_form_more() {
    stream_.expires_after(kUploadPause);
    bhttp::async_read_some(stream_, buffer_, *form_parser_, [self = shared_from_this()](beast::error_code ec,
                                                                                         std::size_t) {
      if (ec || self->form_parser_->is_done()) return self->on_form_read(ec);
      self->read_form_more();
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout) return close();
    if (ec == bhttp::error::body_limit) return refuse_body();
    if (malformed(ec)) return refuse({}, Status::bad_request, "Malformed request", "bad_request");
    if (ec) return close();
    auto req = std::make_shared<Request>(parser_->release());
    if (handlers_->upgrade && boost::beast::websocket::is_upgrade(*req)) {
      ConnectionLimiter::Lease websocket;
      if (const auto& limiter = handlers_->limits.connections) {
        websocket = limiter->acquire(ConnectionLimiter::Kind::websocket, peer_);
        if (!websocket)
          return refuse(std::move(*req), Status::service_unavailable, "Too many connections", "too_many_connections");
      }
      stream_.expires_never();
      // One lease for both places: the connection's and the WebSocket's.
      ConnectionLimiter::Lease both;
      if (lease_ || websocket)
        both = std::make_shared<std::pair<ConnectionLimiter::Lease, ConnectionLimiter::Lease>>(std::move(lease_),
                                                                                              std::move(websocket));
      handlers_->upgrade(std::move(stream_), std::move(*req), std::move(both));
      return;
    }
    handle(std::move(req), nullptr);
  }

  void on_form_read(beast::error_code ec) {
    if (ec) {
      // What was written of the form is removed with it before the answer goes out.
      Request seen;
      seen.base() = form_parser_->get().base();
      form_parser_.reset();
      if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout) return close();
      if (ec == bhttp::error::body_limit)
        return refuse(std::move(seen), Status::payload_too_large, "Request body too large", "payload_too_large");
      if (malformed(ec)) return refuse(std::move(seen), Status::bad_request, "Malformed request", "bad_request");
      return close();
    }
    auto message = form_parser_->release();
    form_parser_.reset();
    auto req = std::make_shared<Request>();
    req->base() = message.base();
    handle(std::move(req), std::move(message.body().form));
  }

  void handle(std::shared_ptr<Request> req, std::shared_ptr<MultipartSpool> form) {
    beast::error_code ignored;
    const auto peer = stream_.socket().remote_endpoint(ignored).address().to_string();
    // The answer may come from a worker thread: it is written on the connection's strand.
    handlers_->request(
        *req, peer,
        [self = shared_from_this(), req](Response res) {
          auto shared = std::make_shared<Response>(std::move(res));
          asio::dispatch(self->stream_.get_executor(), [self, shared] { self->write(std::move(*shared)); });
        },
        std::move(form));
  }

  void refuse_body() {
    // The header was read: answer with the envelope (and CORS, so a browser sees it).
    Request req;
    req.base() = parser_->get().base();
    refuse(std::move(req), Status::payload_too_large, "Request body too large", "payload_too_large");
  }

  /// Answers with the error envelope and ends the connection: what follows in it is not read.
  void refuse(Request req, Status status, std::string_view message, std::string_view code) {
    req.keep_alive(false);
    auto res = handlers_->refuse ? handlers_->refuse(req, status, message, code)
                                 : error_response(req, status, message, Json::object(), code);
    if (status == Status::service_unavailable) res.set(bhttp::field::retry_after, "1");
    res.keep_alive(false);
    linger_ = true;
    write(std::move(res));
  }

  void write(Response res) {
    auto shared = std::make_shared<Response>(std::move(res));
    bool close_after = shared->need_eof();
    stream_.expires_after(std::chrono::seconds(60));
    bhttp::async_write(stream_, *shared,
                       [self = shared_from_this(), shared, close_after](beast::error_code ec, std::size_t) {
                         if (ec) return self->close();
                         if (close_after) return self->linger_ ? self->drain() : self->close();
                         self->read();
                       });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  void drain() {
    close();
    stream_.expires_after(kLingerTime);
    scratch_.resize(16 * 1024);
    drain_more();
  }

  void drain_more() {
    stream_.async_read_some(boost::asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec,
                                                                                          std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kLingerBytes) return;  // the socket closes with the session
      self->drain_more();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<FormBody>> form_parser_;  // an upload being written to disk
  std::shared_ptr<const Listener::Handlers> handlers_;
  ConnectionLimiter::Lease lease_;  // this connection's place in the limits
  boost::asio::ip::address peer_;
  bool over_limit_;      // answered 503 once its header is read
  bool linger_ = false;  // the answer was a refusal: read what follows before closing
  std::vector<char> scratch_;
  std::size_t drained_ = 0;
};

}  // namespace

Listener::Listener(asio::io_context& io, const tcp::endpoint& endpoint, RequestHandler handler, UpgradeHandler upgrade,
                   RefusalHandler refuse, ServerLimits limits)
    : io_(io),
      acceptor_(asio::make_strand(io)),
      retry_(acceptor_.get_executor()),
      handlers_(std::make_shared<const Handlers>(
          Handlers{std::move(handler), std::move(upgrade), std::move(refuse), std::move(limits)})) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
}

void Listener::start() {
  accept();
}

void Listener::stop() {
  // Closed on the acceptor's strand: the accept handler re-arms the acceptor on an I/O
  // thread and must never race a close from another thread.
  asio::dispatch(acceptor_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_.cancel();
  });
}

unsigned short Listener::port() const {
  return port_;
}

void Listener::accept_later() {
  backoff_ = std::clamp(backoff_ * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(500));
  retry_.expires_after(backoff_);
  retry_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && self->acceptor_.is_open()) self->accept();
  });
}

void Listener::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (!self->acceptor_.is_open()) return;
    if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
        ec == asio::error::no_buffer_space || ec == asio::error::no_memory)
      return self->accept_later();
    self->backoff_ = std::chrono::milliseconds(0);
    if (!ec) {
      beast::error_code peer_error;
      const auto peer = socket.remote_endpoint(peer_error).address();
      ConnectionLimiter::Lease lease;
      bool over_limit = false;
      if (const auto& limiter = self->handlers_->limits.connections; limiter && !peer_error) {
        lease = limiter->acquire(ConnectionLimiter::Kind::connection, peer);
        over_limit = !lease;
      }
      if (!peer_error) {
        // Answers and push frames are small and must leave at once, not wait behind an
        // unacknowledged earlier segment.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), self->handlers_, std::move(lease), peer, over_limit)->start();
      }
    }
    self->accept();
  });
}

}  // namespace kvor::http
