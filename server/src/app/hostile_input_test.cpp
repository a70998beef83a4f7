// A hostile client against the real server: JSON nested 60 000 levels deep at every route
// that takes a body, over-long targets and headers, ambiguous message framing, and more
// connections than the limits allow. Each gets its 4xx or 503, and the server keeps answering.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <thread>

#include "testing/factories.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Balanced brackets make valid JSON, so depth is the only fault; depth 60 000 gives 120 000 bytes.
std::string deep_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Each level adds {"a": (five characters) and later one closing brace, within the reserved six;
// depth 2 gives {"a":{"a":1}}.
std::string deep_objects(std::size_t depth) {
  std::string out;
  out.reserve(depth * 6);
  for (std::size_t i = 0; i < depth; ++i) out += "{\"a\":";
  return out + "1" + std::string(depth, '}');
}

// Every route that reads a JSON body; path parameters stand as 1.
const std::vector<std::pair<Verb, std::string>> kBodyRoutes{
    {Verb::post, "/api/account/recover"},
    {Verb::post, "/api/account/recover/validate"},
    {Verb::post, "/api/account/request-recovery"},
    {Verb::post, "/api/admin/auth/login"},
    {Verb::post, "/api/auth"},
    {Verb::post, "/api/auth/change-password"},
    {Verb::post, "/api/auth/exchange-code"},
    {Verb::post, "/api/auth/reset-password"},
    {Verb::post, "/api/auth/reset-password/validate"},
    {Verb::post, "/api/card"},
    {Verb::put, "/api/card/1"},
    {Verb::post, "/api/card/create-private-card"},
    {Verb::put, "/api/card/order"},
    {Verb::post, "/api/email/verify-code"},
    {Verb::post, "/api/enterprise"},
    {Verb::put, "/api/enterprise/preferences"},
    {Verb::post, "/api/environment"},
    {Verb::put, "/api/environment/1"},
    {Verb::put, "/api/environment/5eed0000-0000-4000-8000-000000000001/field-visibility"},
    {Verb::put, "/api/environment/color/emoji"},
    {Verb::post, "/api/environment/input"},
    {Verb::patch, "/api/environment/preferences/column-visibility"},
    {Verb::post, "/api/folder"},
    {Verb::put, "/api/folder/1"},
    {Verb::post, "/api/folder/move-item"},
    {Verb::put, "/api/folder/sidebar-style"},
    {Verb::put, "/api/inputs/add-content"},
    {Verb::post, "/api/label-card"},
    {Verb::put, "/api/label-card/1"},
    {Verb::post, "/api/pipeline"},
    {Verb::put, "/api/pipeline/1"},
    {Verb::post, "/api/presence/disconnect"},
    {Verb::post, "/api/presence/dnd"},
    {Verb::post, "/api/presence/heartbeat"},
    {Verb::post, "/api/responsablecard"},
    {Verb::post, "/api/user"},
    {Verb::post, "/api/user-language"},
    {Verb::post, "/api/user-theme"},
    {Verb::put, "/api/user/email"},
    {Verb::put, "/api/user/phone"},
    {Verb::post, "/api/users/last-enterprise"},
    {Verb::post, "/api/users/switch-enterprise"},
    {Verb::post, "/api/view-pipeline-user"},
    {Verb::post, "/api/broadcasting/auth"},
};

TEST(HostileInput, DeepJsonIsRefusedAtEveryRouteThatReadsABody) {
  TestServer server;
  auto ana = make_user(server, "ana");
  // The deep value sits inside a field in the first two bodies and is the whole body in the third.
  const std::vector<std::pair<const char*, std::string>> bodies{
      {"arrays in a field", R"({"sidebar_style":{"a":)" + deep_arrays(60'000) + "}}"},
      {"objects in a field", R"({"sidebar_style":)" + deep_objects(60'000) + "}"},
      {"a bare deep array", deep_arrays(60'000)},
  };
  // Each route gets each body, and a 5xx or any other status outside the listed set fails the
  // test.
  for (const auto& [verb, target] : kBodyRoutes) {
    for (const auto& [what, body] : bodies) {
      auto reply = request(server.port(), verb, target, body, ana.auth());
      // 404 and 403: the route refused its path before it read the body.
      EXPECT_TRUE(reply.status == 400 || reply.status == 403 || reply.status == 404 || reply.status == 413 ||
                  reply.status == 422)
          << target << ", " << what << ": " << reply.status << " " << reply.body.substr(0, 200);
    }
  }
  // The crash of old: a signed-up user's sidebar style.
  auto crash = request(server.port(), Verb::put, "/api/folder/sidebar-style",
                       R"({"sidebar_style":{"a":)" + deep_arrays(60'000) + "}}", ana.auth());
  // On this route nothing refuses the path first, so the deep body must reach the JSON reader and
  // come back as 400 invalid_json.
  EXPECT_EQ(crash.status, 400u);
  EXPECT_EQ(crash.json()["code"], "invalid_json");
  EXPECT_EQ(server.get("/api/health").status, 200u);
}

TEST(HostileInput, TargetsHeadersAndFramingGetTheirStatus) {
  TestServer server;
  struct Case {
    const char* what;
    std::string bytes;
    unsigned status;
  };
  // Every raw request ends with these headers, asking the server to close after its reply.
  const std::string end = "Host: 127.0.0.1\r\nConnection: close\r\n";
  // The target cases expect 414 even at 10 KB, well under the 17 KB header that draws 431, so the
  // target has a lower limit of its own. The framing cases set a length beside Transfer-Encoding,
  // end it in a coding other than chunked, or repeat chunked, and all must get 400.
  const std::vector<Case> cases{
      {"a 100 KB target", "GET /api/health?" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n" + end + "\r\n", 414},
      {"a 10 KB target within the header limit", "GET /api/health?" + std::string(10 * 1024, 'a') + " HTTP/1.1\r\n" +
                                                     end + "\r\n",
       414},
      {"a 17 KB header", "GET /api/health HTTP/1.1\r\nX-Big: " + std::string(17 * 1024, 'b') + "\r\n" + end + "\r\n",
       431},
      {"many small headers", [&] {
         // 2000 lines of up to 11 bytes each, about 20 KB in all, with every single header small.
         std::string many = "GET /api/health HTTP/1.1\r\n";
         for (int i = 0; i < 2000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
         return many + end + "\r\n";
       }(),
       431},
      {"gzip beside a length",
       "POST /api/auth HTTP/1.1\r\n" + end + "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}", 400},
      {"a length beside chunked", "POST /api/auth HTTP/1.1\r\n" + end +
                                      "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"chunked beside a length", "POST /api/auth HTTP/1.1\r\n" + end +
                                      "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"gzip, chunked", "POST /api/auth HTTP/1.1\r\n" + end + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"identity alone", "POST /api/auth HTTP/1.1\r\n" + end + "Transfer-Encoding: identity\r\n\r\n", 400},
      {"chunked twice", "POST /api/auth HTTP/1.1\r\n" + end +
                            "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"a malformed request line", "GET  HTTP/1.1\r\n" + end + "\r\n", 400},
  };
  // A case that gets no answer is recorded as a failure and the loop moves on, so one dropped
  // connection does not hide the rest.
  for (const auto& c : cases) {
    Reply reply;
    try {
      reply = raw_request(server.port(), c.bytes);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": no answer (" << e.what() << ")";
      continue;
    }
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_TRUE(reply.json()["message"].is_string()) << c.what;
    // Every refusal must close the connection, so nothing after the bad request is read on it.
    EXPECT_EQ(reply.header("connection"), "close") << c.what;
  }
  // Plain chunked framing is read as before.
  auto chunked = raw_request(server.port(), "POST /api/auth HTTP/1.1\r\n" + end +
                                                "Content-Type: application/json\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                                "2\r\n{}\r\n0\r\n\r\n");
  EXPECT_NE(chunked.status, 400u) << chunked.body;
  EXPECT_LT(chunked.status, 500u) << chunked.body;
  EXPECT_EQ(server.get("/api/health").status, 200u);
}

TEST(HostileInput, ConnectionsPastTheLimitsAreAnsweredWith503) {
  app::Options options;
  // Three HTTP connections and one WebSocket per address.
  options.max_connections_per_address = 3;
  options.max_sockets_per_address = 1;
  TestServer server(options);
  namespace asio = boost::asio;
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
  // Three idle sockets fill the quota without sending a byte.
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<asio::ip::tcp::socket>(io));
    idle.back()->connect({asio::ip::make_address("127.0.0.1"), server.port()});
  }
  // The listener counts them as it accepts them: wait until a fourth is refused.
  Reply refused;
  // Up to 50 tries 20 ms apart, about one second, since the count rises only once the listener has
  // accepted the idle sockets.
  for (int i = 0; i < 50 && refused.status != 503; ++i) {
    refused = server.get("/api/health");
    if (refused.status != 503) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.json()["code"], "too_many_connections");
  EXPECT_EQ(refused.header("retry-after"), "1");
  // Closing one idle socket frees a place once the server notices, so the next loop polls the same
  // way.
  idle.pop_back();
  Reply again;
  for (int i = 0; i < 50 && again.status != 200; ++i) {
    again = server.get("/api/health");
    if (again.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(again.status, 200u) << "a closed connection gives its place back";
  // The HTTP count is emptied first so that a refusal below can come only from the WebSocket
  // count.
  idle.clear();

  // WebSockets have their own count: the second is refused at the upgrade.
  WsClient first(server.port(), "/app/kvor-local?protocol=7");
  // The test waits until the first socket is up, so it is counted before the second one tries.
  first.established();
  // The constructor throws when the upgrade is refused.
  EXPECT_THROW(WsClient(server.port(), "/app/kvor-local?protocol=7"), std::exception);
  // Plain requests still pass while the first WebSocket stays open.
  EXPECT_EQ(server.get("/api/health").status, 200u);
}

}  // namespace
}  // namespace kvor::testing
