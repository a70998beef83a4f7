#include "http/server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>

namespace kvor::http {

namespace beast = boost::beast;

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Listener::Handlers> handlers)
      : stream_(std::move(socket)), handlers_(std::move(handlers)) {}

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(handlers_->limits.body_bytes);
    parser_->header_limit(handlers_->limits.header_bytes);
    stream_.expires_after(std::chrono::seconds(60));
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout) return close();
    if (ec == bhttp::error::body_limit) {
      // The header was read: answer with the envelope (and CORS, so a browser sees it).
      Request req;
      req.base() = parser_->get().base();
      req.keep_alive(false);
      constexpr std::string_view message = "Request body too large";
      auto res = handlers_->refuse
                     ? handlers_->refuse(req, Status::payload_too_large, message, "payload_too_large")
                     : error_response(req, Status::payload_too_large, message, Json::object(), "payload_too_large");
      res.keep_alive(false);
      return write(std::move(res));
    }
    if (ec) return close();
    auto req = std::make_shared<Request>(parser_->release());
    if (handlers_->upgrade && boost::beast::websocket::is_upgrade(*req)) {
      stream_.expires_never();
      handlers_->upgrade(std::move(stream_), std::move(*req));
      return;
    }
    beast::error_code ignored;
    const auto peer = stream_.socket().remote_endpoint(ignored).address().to_string();
    // The answer may come from a worker thread: it is written on the connection's strand.
    handlers_->request(*req, peer, [self = shared_from_this(), req](Response res) {
      auto shared = std::make_shared<Response>(std::move(res));
      asio::dispatch(self->stream_.get_executor(), [self, shared] { self->write(std::move(*shared)); });
    });
  }

  void write(Response res) {
    auto shared = std::make_shared<Response>(std::move(res));
    bool close_after = shared->need_eof();
    bhttp::async_write(stream_, *shared,
                       [self = shared_from_this(), shared, close_after](beast::error_code ec, std::size_t) {
                         if (ec || close_after) return self->close();
                         self->read();
                       });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<const Listener::Handlers> handlers_;
};

}  // namespace

Listener::Listener(asio::io_context& io, const tcp::endpoint& endpoint, RequestHandler handler, UpgradeHandler upgrade,
                   RefusalHandler refuse, ServerLimits limits)
    : io_(io),
      acceptor_(asio::make_strand(io)),
      handlers_(std::make_shared<const Handlers>(
          Handlers{std::move(handler), std::move(upgrade), std::move(refuse), limits})) {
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
  });
}

unsigned short Listener::port() const {
  return port_;
}

void Listener::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (!self->acceptor_.is_open()) return;
    if (!ec) {
      // Answers and push frames are small and must leave at once, not wait behind an
      // unacknowledged earlier segment.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(std::move(socket), self->handlers_)->start();
    }
    self->accept();
  });
}

}  // namespace kvor::http
