#pragma once
// Counts of open connections and WebSockets, over the whole server and per client address,
// and the slots that hold them: a connection past a limit is refused instead of taking a
// descriptor the server needs for the others.
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kvor::http {

struct ConnectionLimits {
  std::size_t connections = 4096;
  std::size_t connections_per_address = 1024;
  std::size_t websockets = 2048;
  std::size_t websockets_per_address = 512;
};

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  enum class Kind { connection, websocket };
  /// A held slot, given back when the last copy is destroyed (from any thread).
  using Lease = std::shared_ptr<void>;

  explicit ConnectionLimiter(ConnectionLimits limits) : limits_(limits) {}

  /// A slot of the kind for a client at address; empty when a limit is reached.
  Lease acquire(Kind kind, const boost::asio::ip::address& address);

  [[nodiscard]] std::size_t open(Kind kind) const;
  [[nodiscard]] const ConnectionLimits& limits() const { return limits_; }

 private:
  struct Counts {
    std::size_t total = 0;
    std::unordered_map<std::string, std::size_t> by_address;
  };
  void release(Kind kind, const std::string& address);
  Counts& counts(Kind kind) { return kind == Kind::connection ? connections_ : websockets_; }

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  Counts connections_;
  Counts websockets_;
};

}  // namespace kvor::http
