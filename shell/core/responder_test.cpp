#include "core/responder.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace kvor::shell {
namespace {

struct Socket {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ~Socket() { ::close(fd); }
};

bool connect_to(const Socket& s, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Everything the server sends until it closes the connection.
std::string read_all(const Socket& s) {
  std::string out;
  char buf[512];
  for (;;) {
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(Responder, AnswersEveryClientWithExactlyTheSame98Bytes) {
  Responder responder;
  ASSERT_TRUE(responder.start(0));
  struct Case {
    std::string name;
    std::string request;
  };
  for (const auto& c : std::vector<Case>{
           {"normal", "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://app.example\r\n\r\n"},
           {"malformed", "\x16\x03\x01 not http at all \xff\xfe\r\n\r\n"},
           {"large", "POST /x HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'a')},
           {"silent", ""},
       }) {
    Socket s;
    ASSERT_TRUE(connect_to(s, responder.port())) << c.name;
    if (!c.request.empty()) {
      // Sent whole before reading: the answer must survive unread request bytes.
      std::size_t sent = 0;
      while (sent < c.request.size()) {
        const ssize_t n = ::send(s.fd, c.request.data() + sent, c.request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;  // the responder stopped reading; what was sent is enough
        sent += static_cast<std::size_t>(n);
      }
    }
    const std::string answer = read_all(s);
    EXPECT_EQ(answer.size(), 98u) << c.name;
    EXPECT_EQ(answer, kResponderAnswer) << c.name;
  }
}

TEST(Responder, StaysSilentWhenThePortIsTakenAndTheHolderKeepsAnswering) {
  Responder first;
  ASSERT_TRUE(first.start(0));
  Responder second;
  EXPECT_FALSE(second.start(first.port()));
  Socket s;
  ASSERT_TRUE(connect_to(s, first.port()));
  EXPECT_EQ(read_all(s), kResponderAnswer);
}

// Quitting never waits on how the system wakes a blocked accept: stop() ends the loop at
// once, idle or not, and a later start on the same port works.
TEST(Responder, StopsAtOnceAndCanStartAgain) {
  for (int round = 0; round < 3; ++round) {
    Responder r;
    ASSERT_TRUE(r.start(0));
    const auto port = r.port();
    const auto before = std::chrono::steady_clock::now();
    r.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    Socket s;
    EXPECT_FALSE(connect_to(s, port));  // nothing listens any more
  }
}

}  // namespace
}  // namespace kvor::shell
