#include "platform/gtk/single_instance.hpp"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kvor::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxReading = 8;  // hand-overs read at once; more are turned away

// One hand-over being read, without blocking the loop; owns itself until it ends.
struct Reading {
  GObjectPtr<GSocketConnection> connection;
  std::function<void(std::vector<std::string>)> handed_over;
  int* reading;
  std::string text;

  void next() {
    g_input_stream_read_bytes_async(g_io_stream_get_input_stream(G_IO_STREAM(connection.get())), 4096,
                                    G_PRIORITY_DEFAULT, nullptr, on_read, this);
  }
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reading> self(static_cast<Reading*>(data));
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    gsize size = 0;
    const auto* chunk = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    if (bytes && size > 0 && self->text.size() + size <= kMaxHandoverBytes) {
      self->text.append(chunk, size);
      g_bytes_unref(bytes);
      self.release()->next();
      return;
    }
    if (bytes) g_bytes_unref(bytes);
    --*self->reading;
    g_io_stream_close(G_IO_STREAM(self->connection.get()), nullptr, nullptr);
    if (!bytes || size > 0) return;  // failed, or larger than a hand-over may be
    if (auto urls = decode_handover(self->text)) self->handed_over(std::move(*urls));
  }
};

}  // namespace

LocalInstance::LocalInstance(fs::path folder, const std::string& name)
    : folder_(std::move(folder)), lock_path_(folder_ / (name + ".lock")), socket_path_(folder_ / (name + ".sock")) {}

LocalInstance::~LocalInstance() {
  if (service_) {
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    std::error_code ec;
    fs::remove(socket_path_, ec);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool LocalInstance::become_primary(std::function<void(std::vector<std::string>)> handed_over) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // The lock decides who runs; it goes with the process (and is not inherited by a restart).
  lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return true;  // no way to coordinate: run alone rather than not at all
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
    return false;
  }
  handed_over_ = std::move(handed_over);
  fs::remove(socket_path_, ec);  // left by an instance that ended without cleaning up
  service_.reset(g_socket_service_new());
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path_.c_str()));
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
    GErrorPtr error(raw);
    service_.reset();  // this instance still runs; later launches cannot reach it
    return true;
  }
  ::chmod(socket_path_.c_str(), 0600);
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_.get());
  return true;
}

gboolean LocalInstance::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto& self = *static_cast<LocalInstance*>(data);
  // Only this user's own launches are listened to.
  GError* raw = nullptr;
  GObjectPtr<GCredentials> peer(g_socket_get_credentials(g_socket_connection_get_socket(connection), &raw));
  GErrorPtr error(raw);
  if (!peer || g_credentials_get_unix_user(peer.get(), nullptr) != ::getuid() || self.reading_ >= kMaxReading) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  ++self.reading_;
  auto* reading = new Reading{GObjectPtr<GSocketConnection>(G_SOCKET_CONNECTION(g_object_ref(connection))),
                              self.handed_over_,
                              &self.reading_,
                              {}};
  reading->next();
  return TRUE;
}

bool LocalInstance::hand_over(const std::vector<std::string>& urls) {
  const std::string message = encode_handover(urls);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path_.string().size() >= sizeof address.sun_path) return false;
  std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
  // The running instance may have taken the lock a moment before it listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      bool sent = true;
      for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          sent = false;
          break;
        }
        done += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      // The running instance closes the connection once it has read the message.
      pollfd p{fd, POLLIN, 0};
      char sink[16];
      while (sent && ::poll(&p, 1, 3000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
      }
      ::close(fd);
      return sent;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace kvor::shell::gtk
