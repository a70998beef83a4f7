#pragma once
// The push service: WebSocket connections speaking the Pusher Channels protocol 7, their
// channel subscriptions and presence members, and the broadcast every module calls after
// committing a change.
//
// Locking: one mutex guards the registry (sockets, channels, members). Frames are built
// once per channel before it is taken and shared by every receiver; under it only the list
// of receivers is copied. Sending happens after it is released: each socket writes under
// its own write lock, on the thread that hands it the frame.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/types.hpp"
#include "push/grant.hpp"
#include "push/protocol.hpp"

namespace kvor::push {

class Socket;

struct HubSettings {
  std::string key;
  std::string secret;
  /// Silence after which the server pings a socket (announced to clients in whole seconds),
  /// and how long it then waits for any frame before closing with 4201.
  std::chrono::milliseconds activity_timeout{30'000};
  std::chrono::milliseconds pong_timeout{30'000};
  /// A large broadcast is split into this many slices, one per I/O thread, each writing its
  /// sockets in turn on that thread.
  unsigned fanout_slices = 1;
  /// Frames waiting for a socket that does not read: past either bound the socket is closed
  /// with 4100 (over capacity), as a client that cannot keep up must reconnect and reload.
  std::size_t max_queued_bytes = 4 * 1024 * 1024;
  std::size_t max_queued_frames = 4096;
  /// Frames a client may send (control pings included): a burst, then a steady rate per
  /// second; past it the socket is closed with 4301.
  unsigned client_frame_burst = 200;
  unsigned client_frames_per_second = 50;
};

class Hub {
 public:
  /// io: the event loop whose threads serve the sockets (large broadcasts are spread over them).
  Hub(HubSettings settings, boost::asio::any_io_executor io);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  [[nodiscard]] const std::string& key() const { return settings_.key; }

  /// The "auth" value for a subscription of socket_id to channel (channel_data for presence).
  [[nodiscard]] std::string sign(std::string_view socket_id, std::string_view channel,
                                 std::string_view channel_data = {}) const;

  /// Sends event with payload to every socket subscribed to each channel, except the socket
  /// whose id is except_socket. Safe from any thread; never blocks on the network.
  /// handed_over, when given, is called once every receiver's socket has taken its frame
  /// (written to the connection, or queued behind its earlier frames); for measurements.
  void broadcast(const std::vector<std::string>& channels, std::string_view event, const Json& payload,
                 std::string_view except_socket = {}, std::function<void()> handed_over = {});

  /// Records that grant's session was given the signature of channel for socket_id, so
  /// that revoking the session or the user's access later reaches the socket. An unknown
  /// socket (not connected here) records nothing. A socket keeps at most kMaxGrants.
  void grant(std::string_view socket_id, const std::string& channel, Grant grant);
  static constexpr std::size_t kMaxGrants = 512;

  /// Closes (4009, not to reconnect) every socket holding a grant that ends says has
  /// ended: a signed-out session, every other session after a password change.
  /// Returns how many sockets were closed.
  std::size_t end_sessions(const std::function<bool(const Grant&)>& ends);

  /// Unsubscribes every socket of user_id from each channel lost says the user lost, and
  /// forgets those grants; the rest of the socket is left alone. Call after the change is
  /// committed. Returns how many subscriptions ended.
  std::size_t revoke(std::int64_t user_id, const std::function<bool(std::string_view channel)>& lost);

  /// Each distinct (user, channel) of the granted subscriptions whose channel within
  /// accepts: what to check again after a change of access rules.
  [[nodiscard]] std::vector<std::pair<std::int64_t, std::string>> granted(
      const std::function<bool(std::string_view channel)>& within) const;

  /// Like broadcast, but every receiver's socket has taken its frame (written, or queued
  /// behind its earlier frames) before this returns, all on the calling thread. A caller that
  /// publishes its events one after another under its own lock thus delivers them to every
  /// socket in that order.
  void publish_in_order(const std::vector<std::string>& channels, std::string_view event, const Json& payload,
                        std::string_view except_socket = {});

  /// Takes over an HTTP connection that asked for a WebSocket upgrade on /app/<key>. The
  /// lease (the connection's place in the server's connection limits) is held until the
  /// socket is gone.
  void accept(boost::beast::tcp_stream stream, http::Request request, std::shared_ptr<void> lease = {});

  /// Closes every socket with the given code (4200 on shutdown: clients reconnect at once)
  /// and waits up to the given time for the closes to complete.
  void close_all(std::uint16_t code, std::chrono::milliseconds wait);

  [[nodiscard]] std::size_t socket_count() const;
  /// Subscribed sockets of a channel (for tests and diagnostics).
  [[nodiscard]] std::size_t subscriber_count(const std::string& channel) const;

 private:
  friend class Socket;
  struct Member {
    int sockets = 0;
    Json info;
  };
  struct Channel {
    std::vector<std::shared_ptr<Socket>> sockets;
    std::map<std::string, Member> members;  // presence channels: by user id as text
  };

  std::string next_socket_id();
  /// The frames of an event and the sockets that receive them.
  std::vector<std::pair<std::shared_ptr<Socket>, std::shared_ptr<const std::string>>> receivers(
      const std::vector<std::string>& channels, std::string_view event, const Json& payload,
      std::string_view except_socket);
  void add(const std::shared_ptr<Socket>& socket);
  void remove(const std::shared_ptr<Socket>& socket);
  void subscribe(const std::shared_ptr<Socket>& socket, const Json& data);
  void unsubscribe(const std::shared_ptr<Socket>& socket, const std::string& channel);
  // Must be called with mutex_ held; returns frames to send after unlocking.
  void leave_locked(const std::shared_ptr<Socket>& socket, const std::string& channel,
                    std::vector<std::pair<std::shared_ptr<Socket>, std::shared_ptr<const std::string>>>& out);

  HubSettings settings_;
  boost::asio::any_io_executor io_;
  mutable std::mutex mutex_;
  std::condition_variable drained_;
  std::unordered_map<std::string, std::shared_ptr<Socket>> sockets_;
  std::unordered_map<std::string, Channel> channels_;
  std::atomic<bool> closing_{false};
};

}  // namespace kvor::push
