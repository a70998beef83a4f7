#include "http/connection_limits.hpp"

namespace kvor::http {

ConnectionLimiter::Lease ConnectionLimiter::acquire(Kind kind, const boost::asio::ip::address& address) {
  // IPv4 clients reached through an IPv6 socket count as their IPv4 address.
  auto key = address.is_v6() && address.to_v6().is_v4_mapped()
                 ? boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string()
                 : address.to_string();
  const std::size_t total_limit = kind == Kind::connection ? limits_.connections : limits_.websockets;
  const std::size_t address_limit =
      kind == Kind::connection ? limits_.connections_per_address : limits_.websockets_per_address;
  {
    std::lock_guard lock(mutex_);
    auto& c = counts(kind);
    auto& mine = c.by_address[key];
    if (c.total >= total_limit || mine >= address_limit) {
      if (mine == 0) c.by_address.erase(key);
      return {};
    }
    ++c.total;
    ++mine;
  }
  // The lease keeps the limiter alive: a socket may outlive the listener that counted it.
  return Lease(static_cast<void*>(this), [self = shared_from_this(), kind, key = std::move(key)](void*) {
    self->release(kind, key);
  });
}

void ConnectionLimiter::release(Kind kind, const std::string& address) {
  std::lock_guard lock(mutex_);
  auto& c = counts(kind);
  --c.total;
  auto it = c.by_address.find(address);
  if (it != c.by_address.end() && --it->second == 0) c.by_address.erase(it);
}

std::size_t ConnectionLimiter::open(Kind kind) const {
  std::lock_guard lock(mutex_);
  return kind == Kind::connection ? connections_.total : websockets_.total;
}

}  // namespace kvor::http
