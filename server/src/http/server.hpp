#pragma once
// HTTP/1.1 over Asio: a listener that accepts connections and one session per
// connection reading requests and writing the answers the handler gives.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "http/connection_limits.hpp"
#include "http/multipart_spool.hpp"
#include "http/types.hpp"

namespace kvor::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// Hands the answer to the connection. Called once, from any thread; the request given
/// to the handler stays alive until then.
using Respond = std::function<void(Response)>;
/// Answers one request, at once or later through respond (slow work is handed to another
/// thread and answered from there). Called on an I/O thread; must not block for long.
/// peer is the connection's remote address. form is the multipart body of an upload route,
/// already read to disk (the request's own body is then empty); null for every other request.
using RequestHandler =
    std::function<void(Request&, const std::string& peer, Respond respond, std::shared_ptr<MultipartSpool> form)>;
/// Takes over a connection whose request asked for a WebSocket upgrade, with the lease that
/// holds its place in the connection limits (to keep as long as the connection is open).
using UpgradeHandler = std::function<void(boost::beast::tcp_stream, Request, ConnectionLimiter::Lease)>;
/// Answers a request refused before it reached the handler (only its header was read).
using RefusalHandler = std::function<Response(const Request&, Status, std::string_view message, std::string_view code)>;

struct ServerLimits {
  std::uint64_t body_bytes = 8 * 1024 * 1024;
  std::uint32_t header_bytes = 16 * 1024;  // request line and header fields: 431 past it
  std::size_t target_bytes = 8 * 1024;     // the request target: 414 past it
  /// A larger body limit for the few routes that take uploads, by method and target; the
  /// default limit holds where it answers nothing.
  std::function<std::optional<std::uint64_t>(Verb, std::string_view target)> upload_bytes;
  /// The largest limit upload_bytes answers: a Content-Length is checked against the body
  /// limit while the header is read, before the target is known.
  std::uint64_t largest_upload_bytes = 0;
  /// Where the multipart bodies of upload routes are written as they arrive; without it they
  /// are read into memory like any other body. Other bodies of those routes keep the ordinary limit.
  std::optional<std::filesystem::path> upload_folder;
  /// Decides, once an upload's header is read and before any of its body is, whether its sender
  /// may upload at all. Called on the I/O thread with the header; answers once through done,
  /// from any thread. A refused upload gets 401 and nothing of it is written. Every upload is
  /// read when unset.
  std::function<void(const Request& header, std::function<void(bool admitted)> done)> admit_upload;
  /// Open connections and WebSockets; none when null. Shared by the listeners of one server.
  std::shared_ptr<ConnectionLimiter> connections;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  /// Binds and listens; throws boost::system::system_error when the address is taken.
  Listener(asio::io_context& io, const tcp::endpoint& endpoint, RequestHandler handler, UpgradeHandler upgrade = {},
           RefusalHandler refuse = {}, ServerLimits limits = {});
  void start();
  void stop();

  struct Handlers {
    RequestHandler request;
    UpgradeHandler upgrade;
    RefusalHandler refuse;
    ServerLimits limits;
  };
  [[nodiscard]] unsigned short port() const;

 private:
  void accept();
  void accept_later();
  asio::io_context& io_;
  tcp::acceptor acceptor_;  // on its own strand, where its handlers also run
  // When the process runs out of descriptors a pending connection stays pending: accepting
  // again at once would spin, so the listener waits, longer each time, before it tries again.
  asio::steady_timer retry_;
  std::chrono::milliseconds backoff_{0};
  unsigned short port_ = 0;
  std::shared_ptr<const Handlers> handlers_;  // shared with every session
};

}  // namespace kvor::http
