#include "http/connection_limits.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kvor::http {
namespace {

using Kind = ConnectionLimiter::Kind;

TEST(ConnectionLimiter, CountsPerAddressAndOverallAndGivesSlotsBack) {
  auto limiter = std::make_shared<ConnectionLimiter>(
      ConnectionLimits{3, 2, 1, 1});  // connections, per address; WebSockets, per address
  const auto a = boost::asio::ip::make_address("10.0.0.1");
  const auto b = boost::asio::ip::make_address("10.0.0.2");
  const auto c = boost::asio::ip::make_address("::ffff:10.0.0.1");  // the same client as a

  std::vector<ConnectionLimiter::Lease> held;
  held.push_back(limiter->acquire(Kind::connection, a));
  held.push_back(limiter->acquire(Kind::connection, a));
  EXPECT_FALSE(limiter->acquire(Kind::connection, a)) << "per address";
  EXPECT_FALSE(limiter->acquire(Kind::connection, c)) << "an IPv4-mapped address is the same client";
  held.push_back(limiter->acquire(Kind::connection, b));
  for (const auto& lease : held) EXPECT_TRUE(lease);
  EXPECT_FALSE(limiter->acquire(Kind::connection, boost::asio::ip::make_address("10.0.0.3"))) << "overall";
  EXPECT_EQ(limiter->open(Kind::connection), 3u);

  // WebSockets are counted apart from connections.
  auto socket = limiter->acquire(Kind::websocket, b);
  EXPECT_TRUE(socket);
  EXPECT_FALSE(limiter->acquire(Kind::websocket, a));

  held.erase(held.begin());  // one of a's connections closes
  EXPECT_EQ(limiter->open(Kind::connection), 2u);
  EXPECT_TRUE(limiter->acquire(Kind::connection, c));  // and its place is free again (released at once)
  socket.reset();
  EXPECT_EQ(limiter->open(Kind::websocket), 0u);
  held.clear();
  EXPECT_EQ(limiter->open(Kind::connection), 0u);
}

}  // namespace
}  // namespace kvor::http
