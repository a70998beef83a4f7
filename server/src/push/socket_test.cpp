// The push service over a real WebSocket: handshake, refused keys and client events,
// broadcasts leaving out one socket, and the server's own keep-alive.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "push/hub.hpp"
#include "testing/test_server.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;

constexpr const char* kPath = "/app/kvor-local?protocol=7&client=js&version=8.4.0&flash=false";

TEST(PushSocket, HandshakeAnnouncesSocketIdAndActivityTimeout) {
  TestServer server;
  WsClient client(server.port(), kPath);
  auto hello = client.next();
  EXPECT_EQ(hello["event"], "pusher:connection_established");
  EXPECT_TRUE(push::valid_socket_id(hello["data"]["socket_id"].get<std::string>())) << hello.dump();
  EXPECT_EQ(hello["data"]["activity_timeout"], 30);
  client.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
  EXPECT_EQ(client.next()["event"], "pusher:pong");
}

TEST(PushSocket, AnUnknownAppKeyIsRefusedWith4001) {
  TestServer server;
  WsClient client(server.port(), "/app/not-the-key?protocol=7");
  auto error = client.next();
  EXPECT_EQ(error["event"], "pusher:error");
  EXPECT_EQ(error["data"]["code"], 4001);
  client.next();
  EXPECT_EQ(client.close_code(), 4001);
  EXPECT_EQ(server.push().socket_count(), 0u);
}

TEST(PushSocket, ClientEventsAreRefusedAndTheSocketStaysOpen) {
  TestServer server;
  WsClient client(server.port(), kPath);
  const auto id = client.established();
  client.subscribe("private-user.1", server.push().sign(id, "private-user.1"));
  for (const auto& event : {"client-typing", "pusher:unknown"}) {
    client.send(Json{{"event", event}, {"channel", "private-user.1"}, {"data", Json::object()}});
    auto refused = client.next();
    EXPECT_EQ(refused["event"], "pusher:error") << event;
    EXPECT_TRUE(refused["data"]["message"].is_string()) << event;
  }
  client.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
  EXPECT_EQ(client.next()["event"], "pusher:pong");
}

// Frames reach each socket in order, so the excluded socket's next frame being the second
// broadcast shows it never got the first.
TEST(PushSocket, BroadcastLeavesOutTheExcludedSocket) {
  TestServer server;
  const std::string channel = "private-enterprise.7";
  WsClient a(server.port(), kPath), b(server.port(), kPath), c(server.port(), kPath), outsider(server.port(), kPath);
  const auto ida = a.established(), idb = b.established(), idc = c.established();
  outsider.established();
  a.subscribe(channel, server.push().sign(ida, channel));
  b.subscribe(channel, server.push().sign(idb, channel));
  c.subscribe(channel, server.push().sign(idc, channel));

  server.push().broadcast({channel}, ".first", Json{{"n", 1}}, idb);
  server.push().broadcast({channel}, "second", Json{{"n", 2}});
  for (auto* client : {&a, &c}) {
    auto first = client->next();
    EXPECT_EQ(first["event"], "first");  // sent without the leading dot
    EXPECT_EQ(first["channel"], channel);
    EXPECT_EQ(first["data"], (Json{{"n", 1}}));
    EXPECT_EQ(client->next()["event"], "second");
  }
  EXPECT_EQ(b.next()["event"], "second");
  // A socket on no channel gets nothing: its next frame is its own pong.
  outsider.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
  EXPECT_EQ(outsider.next()["event"], "pusher:pong");
}

// A reader that falls behind fills the connection's buffer: the rest of each frame waits
// for room and carries on from the byte it reached. Sizes cover the three header forms.
TEST(PushSocket, FramesToASlowReaderArriveWholeAndInOrder) {
  TestServer server;
  const std::string channel = "private-user.3";
  WsClient slow(server.port(), kPath);
  slow.subscribe(channel, server.push().sign(slow.established(), channel));

  const std::vector<std::size_t> sizes = {10, 125, 126, 65'535, 65'536, 300'000};
  constexpr int kRounds = 8;  // about 3 MB, more than loopback takes before the reader reads
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t i = 0; i < sizes.size(); ++i)
      server.push().broadcast({channel}, "bulk",
                              Json{{"n", round * 10 + static_cast<int>(i)}, {"pad", std::string(sizes[i], 'x')}});
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const auto frame = slow.next();
      ASSERT_EQ(frame["event"], "bulk");
      EXPECT_EQ(frame["data"]["n"], round * 10 + static_cast<int>(i));
      EXPECT_EQ(frame["data"]["pad"].get<std::string>().size(), sizes[i]);
    }
  slow.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
  EXPECT_EQ(slow.next()["event"], "pusher:pong");
}

// Frames are written by whichever thread hands them over. Several threads broadcasting at
// once, some frames large enough to fill the buffer mid-frame, must still give whole frames,
// each thread's in the order it sent them.
TEST(PushSocket, ConcurrentSendersNeverInterleaveFrames) {
  TestServer server;
  const std::string channel = "private-user.4";
  WsClient client(server.port(), kPath);
  client.subscribe(channel, server.push().sign(client.established(), channel));

  constexpr int kThreads = 4;
  constexpr int kEach = 150;
  // Large frames span many writes; all of them queued at once stay under the socket's
  // outgoing limit (4 MiB), so the socket is never closed for being slow here.
  std::vector<std::jthread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&server, &channel, t] {
      for (int n = 0; n < kEach; ++n)
        server.push().broadcast({channel}, "race",
                                Json{{"t", t}, {"n", n}, {"pad", std::string(n % 10 == 0 ? 50'000 : 40, 'x')}});
    });
  std::vector<int> next(kThreads, 0);
  for (int i = 0; i < kThreads * kEach; ++i) {
    const auto frame = client.next();
    ASSERT_EQ(frame["event"], "race") << frame.dump().substr(0, 200);
    const int t = frame["data"]["t"].get<int>();
    const int n = frame["data"]["n"].get<int>();
    EXPECT_EQ(n, next[t]++) << "thread " << t;
    EXPECT_EQ(frame["data"]["pad"].get<std::string>().size(), n % 10 == 0 ? 50'000u : 40u);
  }
  for (auto& sender : senders) sender.join();
}

app::Options short_keep_alive() {
  app::Options options;
  options.push_activity_timeout = std::chrono::milliseconds(100);
  options.push_pong_timeout = std::chrono::milliseconds(100);
  return options;
}

TEST(PushSocket, ASilentSocketIsPingedThenClosedWith4201) {
  TestServer server(short_keep_alive());
  WsClient client(server.port(), kPath);
  EXPECT_EQ(client.next()["data"]["activity_timeout"], 1);  // announced in whole seconds
  EXPECT_EQ(client.next()["event"], "pusher:ping");
  client.next();
  EXPECT_EQ(client.close_code(), 4201);
}

TEST(PushSocket, ASocketThatAnswersThePingStaysOpen) {
  TestServer server(short_keep_alive());
  WsClient client(server.port(), kPath);
  client.established();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(client.next()["event"], "pusher:ping") << round;
    client.send(Json{{"event", "pusher:pong"}, {"data", Json::object()}});
  }
  // Still served: our own ping is answered (the server's next pings may come first).
  client.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
  Json frame = client.next();
  while (frame["event"] == "pusher:ping") frame = client.next();
  EXPECT_EQ(frame["event"], "pusher:pong");
  EXPECT_FALSE(client.close_code());
}

}  // namespace
}  // namespace kvor::testing

namespace kvor::testing {
namespace {

// A client that floods frames gets an error per frame up to its allowance, then the
// protocol's rate-limit code and the end of the connection.
TEST(PushSocketLimits, AFloodingClientIsClosedWith4301) {
  TestServer server;
  WsClient client(server.port(), kPath);
  client.established();
  for (int i = 0; i < 400; ++i) {
    try {
      client.send_text("x");
    } catch (const std::exception&) {
      break;  // already cut off
    }
  }
  int errors = 0;
  Json last;
  for (int i = 0; i < 500; ++i) {
    last = client.next();
    if (last.contains("closed")) break;
    ASSERT_EQ(last["event"], "pusher:error") << last.dump();
    ++errors;
  }
  EXPECT_EQ(client.close_code(), 4301);
  EXPECT_LE(errors, 260) << "errors answered past the allowance";
  for (int i = 0; i < 100 && server.push().socket_count() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.push().socket_count(), 0u);
}

// A subscriber that stops reading is dropped once its queue is full; the others keep
// receiving.
TEST(PushSocketLimits, ASubscriberThatDoesNotReadIsDroppedWhenItsQueueIsFull) {
  TestServer server;
  const std::string channel = "private-user.1";
  WsClient stalled(server.port(), kPath), reader(server.port(), kPath);
  const auto stalled_id = stalled.established(), reader_id = reader.established();
  stalled.subscribe(channel, server.push().sign(stalled_id, channel));
  reader.subscribe(channel, server.push().sign(reader_id, channel));

  const std::string big(64 * 1024, 'x');
  for (int i = 0; i < 400 && server.push().subscriber_count(channel) == 2; ++i) {
    server.push().broadcast({channel}, "big", Json{{"n", i}, {"text", big}});
    EXPECT_EQ(reader.next()["data"]["n"], i);
  }
  for (int i = 0; i < 100 && server.push().socket_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.push().socket_count(), 1u);
  EXPECT_EQ(server.push().subscriber_count(channel), 1u);
  server.push().broadcast({channel}, "after", Json::object());
  EXPECT_EQ(reader.next()["event"], "after");
}

}  // namespace
}  // namespace kvor::testing
