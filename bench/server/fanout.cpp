// Push fan-out benchmark: N WebSocket clients on loopback subscribed (with real
// /api/broadcasting/auth signatures) to one private channel of a real server running in this
// process; each round calls broadcast() once and times, against the moment of that call,
// the receipt of the event on every socket.
//
// The receivers are raw non-blocking sockets read by several threads through epoll and do
// almost nothing per frame (find the frame boundary, take the clock, count), so what is
// measured is the server's cost to get the frame into every socket, not the client's.
//
// Prints, over the rounds: broadcast() call → last socket has it (p50/p99/max), the time
// broadcast() itself takes to hand the frames to the sockets, and the same fan-out triggered
// over HTTP (POST /api/presence/dnd, which broadcasts presence.updated on the channel).
//
// Last, the floor of this machine: the same number of plain loopback TCP connections, the
// same frame written to each by as many threads as the server has, with no server at all.
// The server's figure can only approach this one; the last line gives their ratio.
//
// Also printed: the resident memory each idle subscribed socket adds to this process (the
// server's side with its push socket, and the bench's raw client, a descriptor and an empty
// buffer).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/server_app.hpp"
#include "push/protocol.hpp"
#include "support.hpp"

namespace {

using kvor::bench::HttpClient;
using kvor::bench::Stats;

namespace beast = boost::beast;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// ---- a keep-alive HTTP client for set-up and the HTTP-triggered rounds ---------------------
// ---- raw WebSocket client side -------------------------------------------------------------
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(n);
  }
}

/// A masked client text frame.
std::string client_frame(const std::string& payload) {
  std::string out;
  out.push_back(static_cast<char>(0x81));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>((payload.size() >> 8) & 0xff));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  }
  const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
  out.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return out;
}

/// One complete server frame at the front of buf, or nullopt when more bytes are needed.
struct Frame {
  int opcode;
  std::size_t header;
  std::size_t length;
};
std::optional<Frame> peek_frame(const std::string& buf) {
  if (buf.size() < 2) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
  std::size_t header = 2;
  std::size_t length = b[1] & 0x7f;
  if (length == 126) {
    if (buf.size() < 4) return std::nullopt;
    length = (std::size_t{b[2]} << 8) | b[3];
    header = 4;
  } else if (length == 127) {
    if (buf.size() < 10) return std::nullopt;
    length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
    header = 10;
  }
  if (buf.size() < header + length) return std::nullopt;
  return Frame{b[0] & 0x0f, header, length};
}

struct Connection {
  int fd = -1;
  std::string buffer;
};

/// Reads (blocking) until one whole text frame is there; returns its payload.
std::string read_frame(Connection& c) {
  for (;;) {
    if (auto f = peek_frame(c.buffer)) {
      std::string payload = c.buffer.substr(f->header, f->length);
      c.buffer.erase(0, f->header + f->length);
      if (f->opcode == 1) return payload;
      continue;
    }
    char chunk[4096];
    auto n = ::read(c.fd, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("connection closed during set-up");
    c.buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

Connection open_socket(unsigned short port, const std::string& key) {
  Connection c;
  c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect failed");
  int one = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  write_all(c.fd, "GET /app/" + key +
                      "?protocol=7&client=bench&version=1&flash=false HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n");
  while (c.buffer.find("\r\n\r\n") == std::string::npos) {
    char chunk[1024];
    auto n = ::read(c.fd, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("upgrade refused");
    c.buffer.append(chunk, static_cast<std::size_t>(n));
  }
  if (c.buffer.rfind("HTTP/1.1 101", 0) != 0) throw std::runtime_error("upgrade refused: " + c.buffer);
  c.buffer.erase(0, c.buffer.find("\r\n\r\n") + 4);
  return c;
}

// ---- receivers -----------------------------------------------------------------------------
struct Round {
  std::atomic<int> received{0};
  std::atomic<std::int64_t> last_ns{0};  // steady_clock of the latest receipt
  std::mutex mutex;
  std::condition_variable done;
  int expected = 0;
};

void receive(int epoll_fd, std::vector<Connection>& connections, Round& round, const std::atomic<bool>& stop) {
  epoll_event events[256];
  char chunk[65536];
  while (!stop) {
    const int ready = ::epoll_wait(epoll_fd, events, 256, 50);
    for (int i = 0; i < ready; ++i) {
      auto& c = connections[events[i].data.u32];
      // One read per readiness: epoll is level-triggered and reports what is left.
      auto n = ::read(c.fd, chunk, sizeof chunk);
      if (n > 0) c.buffer.append(chunk, static_cast<std::size_t>(n));
      while (auto f = peek_frame(c.buffer)) {
        // Every text frame now is a broadcast: the server's pings come only after 10 minutes.
        if (f->opcode == 1) {
          const auto now = Clock::now().time_since_epoch().count();
          auto last = round.last_ns.load();
          while (last < now && !round.last_ns.compare_exchange_weak(last, now)) {
          }
          if (round.received.fetch_add(1) + 1 == round.expected) {
            std::lock_guard lock(round.mutex);
            round.done.notify_one();
          }
        }
        c.buffer.erase(0, f->header + f->length);
      }
    }
  }
}

/// Plain loopback connections: the sending ends and, for the receivers, the reading ends.
struct RawPairs {
  std::vector<int> senders;
  std::vector<Connection> readers;
};

RawPairs open_raw_pairs(unsigned count) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("raw listener failed");
  RawPairs pairs;
  for (unsigned i = 0; i < count; ++i) {
    Connection reader;
    reader.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(reader.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("raw connect failed");
    const int sender = ::accept(listener, nullptr, nullptr);
    if (sender < 0) throw std::runtime_error("raw accept failed");
    int one = 1;
    ::setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(reader.fd, F_SETFL, ::fcntl(reader.fd, F_GETFL) | O_NONBLOCK);
    pairs.senders.push_back(sender);
    pairs.readers.push_back(std::move(reader));
  }
  ::close(listener);
  return pairs;
}

/// This process's resident memory in bytes.
std::size_t resident_bytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %zu kB", &kb) == 1) break;
  std::fclose(status);
  return kb * 1024;
}

unsigned arg(int argc, char** argv, const std::string& name, unsigned fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == "--" + name) return static_cast<unsigned>(std::stoul(argv[i + 1]));
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned sockets = arg(argc, argv, "sockets", 1000);
  const unsigned rounds = arg(argc, argv, "rounds", 100);
  const unsigned receivers = std::max(1u, arg(argc, argv, "receivers", 2));
  const unsigned server_threads = std::max(1u, arg(argc, argv, "server-threads", 2));

  // Every socket takes three descriptors while the server holds it (the client's end, and the
  // server's end with its duplicate for writing); the floor's pairs take two each, after those
  // are closed. As root the hard limit is raised; where the container forbids that, the run is
  // made with as many sockets as the limit allows, and says so.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t reserve = 1024;
  const rlim_t needed = static_cast<rlim_t>(sockets) * 3 + reserve;
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed) {
    rlimit raised{needed, needed};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed) {
    const auto allowed = static_cast<unsigned>((files.rlim_max - reserve) / 3);
    std::cout << "  (" << sockets << " sockets need " << needed << " descriptors; this machine allows "
              << files.rlim_max << " and refuses to raise it: measuring " << allowed << " sockets)\n";
    sockets = allowed;
  }

  std::random_device random;
  const auto data_dir = std::filesystem::temp_directory_path() / ("kvor-bench-" + std::to_string(random()));
  kvor::app::Options options;
  options.port = 0;
  options.payments_port = 0;
  options.threads = server_threads;
  options.data_dir = data_dir;
  options.push_activity_timeout = std::chrono::minutes(10);
  options.password_cost = kvor::crypto::PasswordCost::cheapest();
  // Every socket comes from 127.0.0.1: the limits are raised to let them all in.
  options.max_connections = options.max_sockets = sockets + 64;
  options.max_connections_per_address = options.max_sockets_per_address = sockets + 64;
  try {
    kvor::app::ServerApp server(options, [](const std::string&) {});
    server.start();
    const auto port = server.port();

    HttpClient http(port);
    http.post("/api/user", Json{{"name", "Bench"}, {"email", "bench@example.test"}, {"password", "abc12345"}});
    const auto session = http.post("/api/auth", Json{{"email", "bench@example.test"}, {"password", "abc12345"}});
    const auto token = session["token"].get<std::string>();
    const auto channel = "private-user." + std::to_string(session["user"]["id"].get<std::int64_t>());

    std::vector<Connection> connections;
    connections.reserve(sockets);
    const std::size_t resident_before = resident_bytes();
    for (unsigned i = 0; i < sockets; ++i) {
      auto c = open_socket(port, options.push_key);
      const auto hello = Json::parse(read_frame(c));
      const auto socket_id = Json::parse(hello["data"].get<std::string>())["socket_id"].get<std::string>();
      const auto auth =
          http.post("/api/broadcasting/auth", Json{{"socket_id", socket_id}, {"channel_name", channel}}, token);
      write_all(
          c.fd,
          client_frame(
              Json{{"event", "pusher:subscribe"}, {"data", {{"channel", channel}, {"auth", auth["auth"]}}}}.dump()));
      const auto answer = Json::parse(read_frame(c));
      if (answer["event"] != "pusher_internal:subscription_succeeded")
        throw std::runtime_error("subscribe: " + answer.dump());
      if (!c.buffer.empty()) throw std::runtime_error("unexpected frame after subscribing");
      ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
      connections.push_back(std::move(c));
    }
    if (server.push().subscriber_count(channel) != sockets) throw std::runtime_error("not every socket subscribed");
    const double per_socket = static_cast<double>(resident_bytes() - resident_before) / sockets;

    Round round;
    round.expected = static_cast<int>(sockets);
    std::atomic<bool> stop{false};
    std::vector<int> epolls;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < receivers; ++t) epolls.push_back(::epoll_create1(0));
    for (unsigned i = 0; i < sockets; ++i) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = i;
      ::epoll_ctl(epolls[i % receivers], EPOLL_CTL_ADD, connections[i].fd, &event);
    }
    for (unsigned t = 0; t < receivers; ++t)
      threads.emplace_back(receive, epolls[t], std::ref(connections), std::ref(round), std::cref(stop));

    std::atomic<std::int64_t> handed_over_ns{0};
    auto run = [&](auto&& trigger) {
      Stats all, call;
      for (unsigned r = 0; r < rounds; ++r) {
        round.received = 0;
        round.last_ns = 0;
        handed_over_ns = 0;
        const auto started = Clock::now();
        trigger(r);
        std::unique_lock lock(round.mutex);
        if (!round.done.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return round.received.load() >= round.expected; }))
          throw std::runtime_error("round " + std::to_string(r) + ": only " + std::to_string(round.received.load()) +
                                   " of " + std::to_string(sockets) + " sockets got the event");
        all.ms.push_back(static_cast<double>(round.last_ns.load() - started.time_since_epoch().count()) / 1e6);
        call.ms.push_back(static_cast<double>(handed_over_ns.load() - started.time_since_epoch().count()) / 1e6);
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the sockets drain between rounds
      }
      return std::make_pair(all, call);
    };

    auto [direct, call] = run([&](unsigned r) {
      server.push().broadcast({channel}, "bench", Json{{"round", r}}, {},
                              [&] { handed_over_ns = Clock::now().time_since_epoch().count(); });
    });
    auto over_http = run([&](unsigned r) { http.post("/api/presence/dnd", Json{{"dnd", r % 2 == 0}}, token); }).first;

    std::cout << "push fan-out: " << sockets << " sockets on one private channel, " << rounds << " broadcasts (server "
              << server_threads << " I/O threads, " << receivers << " receiver threads)\n"
              << "  broadcast() call -> every socket has it:         " << direct.line() << "\n"
              << "  in-server: broadcast() call -> every socket has taken its frame: " << call.line() << "\n"
              << "  HTTP POST /api/presence/dnd -> every socket:     " << over_http.line() << "\n"
              << "  resident memory per idle subscribed socket: " << static_cast<long>(per_socket) << " bytes\n";
    const double direct_p99 = direct.at(0.99);

    stop = true;
    for (auto& t : threads) t.join();
    for (auto& c : connections) ::close(c.fd);
    for (int e : epolls) ::close(e);

    // The machine's floor: the same frame written to as many plain loopback connections by
    // as many threads as the server has I/O threads, read by the same receivers.
    auto raw = open_raw_pairs(sockets);
    stop = false;
    epolls.clear();
    threads.clear();
    for (unsigned t = 0; t < receivers; ++t) epolls.push_back(::epoll_create1(0));
    for (unsigned i = 0; i < sockets; ++i) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = i;
      ::epoll_ctl(epolls[i % receivers], EPOLL_CTL_ADD, raw.readers[i].fd, &event);
    }
    for (unsigned t = 0; t < receivers; ++t)
      threads.emplace_back(receive, epolls[t], std::ref(raw.readers), std::ref(round), std::cref(stop));
    const std::string payload = kvor::push::frame("bench", Json{{"round", 0}}, channel);
    std::string wire;
    wire.push_back(static_cast<char>(0x81));
    wire.push_back(static_cast<char>(payload.size()));  // the bench frame is under 126 bytes
    wire += payload;
    auto floor = run([&](unsigned) {
                   std::vector<std::thread> writers;
                   const std::size_t per = (sockets + server_threads - 1) / server_threads;
                   for (std::size_t begin = 0; begin < sockets; begin += per)
                     writers.emplace_back([&, begin] {
                       const std::size_t end = std::min<std::size_t>(sockets, begin + per);
                       for (std::size_t i = begin; i < end; ++i) write_all(raw.senders[i], wire);
                     });
                   for (auto& w : writers) w.join();
                 }).first;
    std::cout << "  floor, no server: " << server_threads << " threads write the frame to " << sockets
              << " loopback sockets -> every socket has it: " << floor.line() << "\n";
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "  fan-out p99 / floor p99: %.2f\n", direct_p99 / floor.at(0.99));
    std::cout << ratio;
    stop = true;
    for (auto& t : threads) t.join();
    for (auto& c : raw.readers) ::close(c.fd);
    for (int fd : raw.senders) ::close(fd);
    for (int e : epolls) ::close(e);
    server.stop();
    server.wait();
  } catch (const std::exception& e) {
    std::cerr << "fan-out benchmark failed: " << e.what() << '\n';
    std::filesystem::remove_all(data_dir);
    return 1;
  }
  std::filesystem::remove_all(data_dir);
  return 0;
}
