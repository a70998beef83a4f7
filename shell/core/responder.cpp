#include "core/responder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kvor::shell {

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // macOS: SO_NOSIGPIPE is set on each socket instead
#endif

void keep_private(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

void answer(int fd) {
  std::size_t done = 0;
  while (done < kResponderAnswer.size()) {
    const ssize_t n = ::send(fd, kResponderAnswer.data() + done, kResponderAnswer.size() - done, kSendFlags);
    if (n < 0 && errno == EINTR) continue;  // interrupted: resume
    if (n <= 0) return;                     // any other error drops the connection
    done += static_cast<std::size_t>(n);
  }
  // The request is never parsed. It is drained (briefly, boundedly) after the answer is
  // sent only because closing a socket with unread bytes makes the kernel send a reset,
  // which can make the client drop the answer it has not read yet.
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int rounds = 0; rounds < 16; ++rounds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) break;
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  }
}

}  // namespace

bool Responder::start(std::uint16_t port) {
  stop();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  keep_private(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return false;
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (::pipe(wake_) != 0) {
    ::close(fd);
    return false;
  }
  for (int end : wake_) ::fcntl(end, F_SETFD, FD_CLOEXEC);
  // Non-blocking: a client that gave up between poll and accept never blocks the loop.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    ::close(listener_);
    listener_ = -1;
    for (int& end : wake_) ::close(std::exchange(end, -1));
    throw;
  }
  return true;
}

void Responder::stop() {
  if (listener_ < 0) return;
  // The loop waits on the listener and the wake pipe together; a byte on the pipe ends it
  // on every system, however that system treats a shut-down listening socket.
  const char byte = 1;
  while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  listener_ = -1;
  for (int& end : wake_) ::close(std::exchange(end, -1));
}

void Responder::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;  // stop() asked
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;  // a failed accept is skipped
    // Accepted sockets may inherit non-blocking mode (macOS does): the answer is written blocking.
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) & ~O_NONBLOCK);
    keep_private(client);
    answer(client);
    ::close(client);
  }
}

}  // namespace kvor::shell
