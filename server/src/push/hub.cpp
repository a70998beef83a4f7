/*
 * Keeps the push server's sockets and channel memberships and fans event frames out to them.
 * accept hands a connection on an /app/ path to a new Socket; add, remove, subscribe and
 * unsubscribe keep sockets_ and channels_ in step with each socket's channels, presence_user and
 * grants, all under mutex_. Frames caused by a membership change are gathered into an Outbox while
 * locked and sent only after the lock is released. grant records which user and session authorised
 * each channel, and end_sessions, revoke and granted search those records. broadcast spreads large
 * fan-outs over the I/O threads, publish_in_order sends on the caller's thread, and close_all
 * waits on drained_ until remove has emptied sockets_.
 */
#include "push/hub.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/http/write.hpp>
#include <set>

#include "crypto/crypto.hpp"
#include "push/socket.hpp"

namespace kvor::push {

namespace beast = boost::beast;
using Outbox = std::vector<std::pair<std::shared_ptr<Socket>, std::shared_ptr<const std::string>>>;

namespace {
// Below this many receivers a broadcast is sent from the calling thread.
constexpr std::size_t kSliceMin = 64;

// Every caller runs this after releasing mutex_, so socket->send is never called while the hub
// lock is held.
void deliver(const Outbox& out) {
  for (const auto& [socket, text] : out) socket->send(text);
}

/// Spreads a large fan-out over the I/O threads: each slice runs as one task that hands
/// its sockets their frame in turn. An idle socket writes the frame at once on that thread,
/// so a broadcast costs a few task hand-offs rather than one per socket.
void deliver_sliced(Outbox out, unsigned slices, const boost::asio::any_io_executor& executor,
                    std::function<void()> handed_over) {
  // Small fan-outs are sent right here, and handed_over then runs on the calling thread after the
  // last send.
  if (out.size() < kSliceMin) {
    deliver(out);
    if (handed_over) handed_over();
    return;
  }
  auto shared = std::make_shared<const Outbox>(std::move(out));
  // per is the slice length rounded up: 1000 receivers over 4 slices give per 250 and 4 tasks; 130
  // receivers give per 33 and 4 tasks of 33, 33, 33 and 31.
  const std::size_t per = (shared->size() + slices - 1) / std::max(1u, slices);
  const auto count = (shared->size() + per - 1) / per;
  // count equals the number of loop iterations below; the task that takes remaining from 1 to 0
  // runs handed_over, exactly once, after every slice has handed over its frames.
  auto remaining = std::make_shared<std::atomic<std::size_t>>(count);
  auto done = std::make_shared<std::function<void()>>(std::move(handed_over));
  for (std::size_t begin = 0; begin < shared->size(); begin += per) {
    const std::size_t end = std::min(shared->size(), begin + per);
    // The tasks capture the outbox by shared pointer, so it lives until the last slice ends;
    // slices may run on different threads in any order.
    boost::asio::post(executor, [shared, begin, end, remaining, done] {
      for (std::size_t i = begin; i < end; ++i) (*shared)[i].first->send((*shared)[i].second);
      if (remaining->fetch_sub(1) == 1 && *done) (*done)();
    });
  }
}

// One encoded frame is shared by every receiver it goes to, so the text is built once per channel.
std::shared_ptr<const std::string> shared_frame(std::string_view event, const Json& data, std::string_view channel) {
  return std::make_shared<const std::string>(frame(event, data, channel));
}

// A presence user_id may be a string or an integer (42 becomes "42"); any other type yields an
// empty id, which subscribe refuses with 400.
std::string member_id_text(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
  return {};
}
}  // namespace

Hub::Hub(HubSettings settings, boost::asio::any_io_executor io) : settings_(std::move(settings)), io_(std::move(io)) {}
Hub::~Hub() = default;

std::string Hub::sign(std::string_view socket_id, std::string_view channel, std::string_view channel_data) const {
  return sign_subscription(settings_.key, settings_.secret, socket_id, channel, channel_data);
}

// A random non-zero digit, eight random digits, a dot and a process-wide counter; the atomic
// counter keeps ids distinct even when the random part repeats.
std::string Hub::next_socket_id() {
  static std::atomic<std::uint64_t> counter{1};
  return crypto::random_code(1, "123456789") + crypto::random_digits(8) + "." + std::to_string(counter++);
}

void Hub::accept(beast::tcp_stream stream, http::Request request, std::shared_ptr<void> lease) {
  std::string_view target = request.target();
  std::string_view path = target.substr(0, target.find('?'));
  constexpr std::string_view prefix = "/app/";
  // Paths outside /app/, and every request once close_all has set closing_, get a plain HTTP error
  // instead of a socket.
  if (path.rfind(prefix, 0) != 0 || closing_) {
    // Not a push endpoint: answer as plain HTTP and drop the connection.
    auto stream_ptr = std::make_shared<beast::tcp_stream>(std::move(stream));
    auto res = std::make_shared<http::Response>(
        http::error_response(request, closing_ ? http::Status::service_unavailable : http::Status::not_found,
                             closing_ ? "Shutting down" : "Not found"));
    res->keep_alive(false);
    // The captured pointers keep the stream and response alive until the write completes; the
    // connection is then shut down whatever the write's outcome.
    beast::http::async_write(*stream_ptr, *res, [stream_ptr, res](beast::error_code, std::size_t) {
      beast::error_code ignored;
      stream_ptr->socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    });
    return;
  }
  // The rest of the path after /app/ is compared with the key in constant time; a mismatch is not
  // refused here but passed to start as key_ok.
  const bool key_ok = crypto::constant_time_equal(path.substr(prefix.size()), settings_.key);
  auto socket = std::make_shared<Socket>(*this, std::move(stream), next_socket_id(), std::move(lease));
  socket->start(std::move(request), key_ok);
}

// Keyed by socket id, so a socket with an id already present replaces the earlier entry.
void Hub::add(const std::shared_ptr<Socket>& socket) {
  std::lock_guard lock(mutex_);
  sockets_[socket->id()] = socket;
}

// Leaves every channel, drops the socket, wakes close_all, then sends the member_removed frames
// outside the lock.
void Hub::remove(const std::shared_ptr<Socket>& socket) {
  Outbox out;
  {
    std::lock_guard lock(mutex_);
    // Copied because leave_locked erases from socket->channels while this loop runs.
    const auto held = socket->channels;
    for (const auto& channel : held) leave_locked(socket, channel, out);
    sockets_.erase(socket->id());
  }
  drained_.notify_all();
  deliver(out);
}

// Checks run in order: channel name, channel kind, signature, presence data; only then is the
// socket joined under the lock.
void Hub::subscribe(const std::shared_ptr<Socket>& socket, const Json& data) {
  // A missing or non-string field reads as an empty string.
  auto text_field = [&](const char* name) -> std::string {
    auto it = data.find(name);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string{};
  };
  const std::string channel = text_field("channel");
  // Answers with a subscription_error for this channel and leaves the socket open.
  auto refuse = [&](int status, const std::string& why) {
    socket->send(shared_frame("pusher:subscription_error",
                              Json{{"type", "AuthError"}, {"error", why}, {"status", status}}, channel));
  };
  if (!valid_channel_name(channel)) {
    // An invalid name gets a generic pusher:error with no channel instead of a subscription_error.
    socket->send(shared_frame("pusher:error", Json{{"code", nullptr}, {"message", "Invalid channel name"}}, {}));
    return;
  }
  const auto kind = channel_kind(channel);
  if (kind == ChannelKind::public_channel) return refuse(403, "Only private and presence channels are served");
  // Only presence channels sign their channel_data; for private channels the signature covers an
  // empty string.
  const std::string channel_data = kind == ChannelKind::presence_channel ? text_field("channel_data") : "";
  if (!verify_subscription(text_field("auth"), settings_.key, settings_.secret, socket->id(), channel, channel_data))
    return refuse(401, "Invalid signature: the auth does not match this socket and channel");

  std::string user_id;
  Json user_info = Json::object();
  if (kind == ChannelKind::presence_channel) {
    // The third argument false turns a parse failure into a discarded value rather than an
    // exception, so bad JSON ends in the 400 below.
    Json parsed = Json::parse(channel_data, nullptr, false);
    if (parsed.is_object() && parsed.contains("user_id")) user_id = member_id_text(parsed["user_id"]);
    if (user_id.empty()) return refuse(400, "Presence channel_data needs a user_id");
    if (parsed.contains("user_info")) user_info = parsed["user_info"];
  }

  Outbox out;
  std::shared_ptr<const std::string> succeeded;
  {
    std::lock_guard lock(mutex_);
    // The socket may have been removed after its signature was checked; nothing is sent then.
    if (!sockets_.count(socket->id())) return;             // already closed
    // A repeated subscribe changes nothing and sends no second subscription_succeeded.
    if (!socket->channels.insert(channel).second) return;  // a repeated subscribe is ignored
    auto& state = channels_[channel];
    state.sockets.push_back(socket);
    if (kind == ChannelKind::presence_channel) {
      socket->presence_user[channel] = user_id;
      auto& member = state.members[user_id];
      // member.sockets counts one user's sockets in the channel: a second tab of user 7 moves it
      // from 1 to 2 silently, while only the first socket stores user_info and announces
      // member_added to the other sockets.
      const bool first = member.sockets++ == 0;
      if (first) {
        member.info = user_info;
        auto added =
            shared_frame("pusher_internal:member_added", Json{{"user_id", user_id}, {"user_info", user_info}}, channel);
        for (const auto& other : state.sockets)
          if (other != socket) out.emplace_back(other, added);
      }
      // The members list is taken after the insert above, so it includes the subscriber itself.
      Json ids = Json::array();
      Json hash = Json::object();
      for (const auto& [id, m] : state.members) {
        ids.push_back(id);
        hash[id] = m.info;
      }
      const auto count = ids.size();
      succeeded = shared_frame(
          "pusher_internal:subscription_succeeded",
          Json{{"presence", {{"ids", std::move(ids)}, {"hash", std::move(hash)}, {"count", count}}}}, channel);
    } else {
      succeeded = shared_frame("pusher_internal:subscription_succeeded", Json::object(), channel);
    }
  }
  // The subscriber receives its success frame before the other members are told of it.
  socket->send(succeeded);
  deliver(out);
}

// Does nothing when the socket is not in the channel.
void Hub::unsubscribe(const std::shared_ptr<Socket>& socket, const std::string& channel) {
  Outbox out;
  {
    std::lock_guard lock(mutex_);
    if (socket->channels.count(channel)) leave_locked(socket, channel, out);
  }
  deliver(out);
}

// Requires mutex_ held; the frames it produces are appended to out for the caller to send after
// unlocking.
void Hub::leave_locked(const std::shared_ptr<Socket>& socket, const std::string& channel, Outbox& out) {
  socket->channels.erase(channel);
  auto it = channels_.find(channel);
  if (it == channels_.end()) return;
  auto& state = it->second;
  std::erase(state.sockets, socket);
  auto presence = socket->presence_user.find(channel);
  if (presence != socket->presence_user.end()) {
    const std::string user_id = presence->second;
    socket->presence_user.erase(presence);
    auto member = state.members.find(user_id);
    // When the user's last socket leaves, member_removed goes to the sockets still in the channel;
    // the leaving socket was already erased from them and is not told.
    if (member != state.members.end() && --member->second.sockets <= 0) {
      state.members.erase(member);
      auto removed = shared_frame("pusher_internal:member_removed", Json{{"user_id", user_id}}, channel);
      for (const auto& other : state.sockets) out.emplace_back(other, removed);
    }
  }
  // Empty channels are erased, so channels_ holds only channels that have subscribers.
  if (state.sockets.empty()) channels_.erase(it);
}

// Grants for unknown socket ids are dropped; replacing the grant of an already granted channel is
// always allowed, even at the cap.
void Hub::grant(std::string_view socket_id, const std::string& channel, Grant grant) {
  std::lock_guard lock(mutex_);
  auto it = sockets_.find(std::string{socket_id});
  if (it == sockets_.end()) return;
  auto& grants = it->second->grants;
  // At kMaxGrants with a new channel, the first grant in iteration order whose channel is not
  // subscribed is evicted; if every grant is subscribed, the new grant is dropped.
  if (grants.size() >= kMaxGrants && !grants.count(channel)) {
    // Keep the grants of subscribed channels; drop one that never became a subscription.
    for (auto g = grants.begin(); g != grants.end(); ++g)
      if (!it->second->channels.count(g->first)) {
        grants.erase(g);
        break;
      }
    if (grants.size() >= kMaxGrants) return;
  }
  grants[channel] = grant;
}

// First pass picks every socket with any grant that ends matches; second pass takes them off their
// channels and clears their grants before any close is sent.
std::size_t Hub::end_sessions(const std::function<bool(const Grant&)>& ends) {
  std::vector<std::shared_ptr<Socket>> ending;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, socket] : sockets_)
      if (std::any_of(socket->grants.begin(), socket->grants.end(), [&](const auto& g) { return ends(g.second); }))
        ending.push_back(socket);
  }
  Outbox out;
  {
    // Off the channels at once, so that no event reaches them while the close is on its way.
    std::lock_guard lock(mutex_);
    for (const auto& socket : ending) {
      const auto held = socket->channels;
      for (const auto& channel : held) leave_locked(socket, channel, out);
      socket->grants.clear();
    }
  }
  deliver(out);
  // Member_removed frames go out first, then each chosen socket is closed with code 4009; the
  // count of closed sockets is returned.
  for (const auto& socket : ending) socket->close(4009, "Session ended");
  return ending.size();
}

// Only the user's grants whose channel lost accepts are touched: each is erased, and its channel
// left if subscribed. The socket stays open, and the return counts channels left, not sockets:
// three grants with two lost, one of them subscribed, give 1.
std::size_t Hub::revoke(std::int64_t user_id, const std::function<bool(std::string_view)>& lost) {
  Outbox out;
  std::size_t ended = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, socket] : sockets_) {
      // erase returns the next iterator, so the loop advances by it instead of ++g.
      for (auto g = socket->grants.begin(); g != socket->grants.end();) {
        if (g->second.user_id != user_id || !lost(g->first)) {
          ++g;
          continue;
        }
        if (socket->channels.count(g->first)) {
          leave_locked(socket, g->first, out);
          ++ended;
        }
        g = socket->grants.erase(g);
      }
    }
  }
  deliver(out);
  return ended;
}

// Pairs each user with channels they are both granted and subscribed to and that within accepts;
// the set removes duplicates across a user's sockets and sorts the result.
std::vector<std::pair<std::int64_t, std::string>> Hub::granted(
    const std::function<bool(std::string_view)>& within) const {
  std::set<std::pair<std::int64_t, std::string>> found;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, socket] : sockets_)
      for (const auto& [channel, g] : socket->grants)
        if (socket->channels.count(channel) && within(channel)) found.emplace(g.user_id, channel);
  }
  return {found.begin(), found.end()};
}

// Frames are encoded before the lock is taken, one per channel because each frame names its
// channel; a socket in two of the channels receives two frames, and an empty except_socket
// excludes nobody.
Outbox Hub::receivers(const std::vector<std::string>& channels, std::string_view event, const Json& payload,
                     std::string_view except_socket) {
  const auto name = wire_event_name(event);
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> frames;
  frames.reserve(channels.size());
  for (const auto& channel : channels) frames.emplace_back(channel, shared_frame(name, payload, channel));
  Outbox out;
  std::lock_guard lock(mutex_);
  for (const auto& [channel, text] : frames) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) continue;
    out.reserve(out.size() + it->second.sockets.size());
    for (const auto& socket : it->second.sockets)
      if (except_socket.empty() || socket->id() != except_socket) out.emplace_back(socket, text);
  }
  return out;
}

// handed_over runs once every frame has been handed to its socket.
void Hub::broadcast(const std::vector<std::string>& channels, std::string_view event, const Json& payload,
                    std::string_view except_socket, std::function<void()> handed_over) {
  deliver_sliced(receivers(channels, event, payload, except_socket), settings_.fanout_slices, io_,
                 std::move(handed_over));
}

// Hands every frame to its socket on the calling thread, without slicing, whatever the number of
// receivers.
void Hub::publish_in_order(const std::vector<std::string>& channels, std::string_view event, const Json& payload,
                           std::string_view except_socket) {
  deliver(receivers(channels, event, payload, except_socket));
}

// closing_ is set first so accept turns new connections away; closes are requested outside the
// lock, then the call waits until remove empties sockets_ or wait elapses.
void Hub::close_all(std::uint16_t code, std::chrono::milliseconds wait) {
  closing_ = true;
  std::vector<std::shared_ptr<Socket>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, socket] : sockets_) all.push_back(socket);
  }
  for (const auto& socket : all) socket->close(code, "Server shutting down");
  std::unique_lock lock(mutex_);
  drained_.wait_for(lock, wait, [this] { return sockets_.empty(); });
}

std::size_t Hub::socket_count() const {
  std::lock_guard lock(mutex_);
  return sockets_.size();
}

// A channel without subscribers has no entry, since leave_locked erases empty channels, and reads
// as 0.
std::size_t Hub::subscriber_count(const std::string& channel) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(channel);
  return it == channels_.end() ? 0 : it->second.sockets.size();
}

}  // namespace kvor::push
