/*
 * Handles notifications for the page: chat notifications tracked by a book that pairs identifiers
 * with routes and earlier system ids, plain plugin notifications, permission queries and the
 * notification sound. The chat path calls book_.begin before posting and book_.posted when the
 * port answers. clicked later maps the system id back to a route and emits it once the page is
 * ready. The sound file in the cache folder is rewritten only when its content differs from the
 * bundled bytes.
 */
#include "core/services/notification_service.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "core/services/args.hpp"
#include "core/store.hpp"

namespace kvor::shell {

namespace fs = std::filesystem;

namespace {

std::array<unsigned char, crypto_generichash_BYTES> content_hash(std::string_view bytes) {
  // The function-local static makes sodium_init run only on the first hash.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, crypto_generichash_BYTES> out{};
  // Unkeyed hash with the default output length, used only to compare the file on disk with the
  // bundled sound.
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return out;
}

// The file's bytes when it is a regular file (not a link) no larger than `limit`.
std::optional<std::string> read_regular(const fs::path& file, std::size_t limit) {
  // O_NOFOLLOW makes the open fail when the path is a symbolic link, so a link is never read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  // A non-regular file, or one larger than the limit, returns nullopt without being read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= limit) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // End of file or an error ends the loop early. The string is then shrunk to the bytes
      // actually read, so a shorter file hashes differently.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    ::close(fd);
    return out;
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace

fs::path ensure_sound_file(const fs::path& dir, std::span<const unsigned char> sound) {
  if (sound.empty()) return {};  // this build carries no sound
  const fs::path file = dir / "kvor-notification.mp3";
  const std::string_view bytes(reinterpret_cast<const char*>(sound.data()), sound.size());
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The folder is restricted to its owner. A failure to create or chmod it gives an empty path,
  // which play_notification_sound reports as false.
  if (ec || ::chmod(dir.c_str(), 0700) != 0) return {};
  // The limit is the bundled size, so a larger file is skipped at once. Equal hashes reuse the
  // existing file untouched.
  if (auto current = read_regular(file, bytes.size()); current && content_hash(*current) == content_hash(bytes))
    return file;
  // A non-empty result from write_file_atomically is treated as failure and gives an empty path.
  if (!write_file_atomically(file, bytes).empty()) return {};
  return file;
}

void NotificationService::add_commands_to(Bridge& bridge) {
  bridge.add_command("send_chat_notification",
                     {{"title", ArgKind::Text},
                      {"body", ArgKind::Text},
                      {"route", ArgKind::Text},
                      {"identifier", ArgKind::Text},
                      {"threadId", ArgKind::Text}},
                     [this](const Json& args, Reply reply) {
                       const auto identifier = text_arg(args, "identifier");
                       NotificationRequest request;
                       request.title = text_arg(args, "title");
                       request.body = text_arg(args, "body");
                       request.thread_id = text_arg(args, "threadId");
                       request.chat = true;
                       // begin runs before posting and yields the system id of an earlier
                       // notification with the same identifier, or "", which becomes the replaces
                       // field.
                       request.replaces = book_.begin(identifier, text_arg(args, "route"), request.thread_id);
                       // The callback may run later. posted is called even on failure, with an
                       // empty id, while the command has already replied true without waiting.
                       c_.ports.notifications.post(request, [this, identifier](std::string id, std::string error) {
                         if (id.empty())
                           c_.log.write(LogLevel::Warn, "kvor", "[KvorNotif] add request failed: " + error);
                         book_.posted(identifier, std::move(id));
                       });
                       reply(Outcome::ok(true));
                     });
  bridge.add_command("play_notification_sound", {}, [this](const Json&, Reply reply) {
    const auto file = ensure_sound_file(c_.paths.cache_dir, c_.config.notification_sound);
    // Replies false when the build has no sound, when the file cannot be prepared, or when the
    // port cannot play it.
    reply(Outcome::ok(!file.empty() && c_.ports.notifications.play_sound(file.string())));
  });
  bridge.add_command("notification_permission_status", {}, [this](const Json&, Reply reply) {
    c_.ports.notifications.permission([reply](std::string status) { reply(Outcome::ok(std::move(status))); });
  });
  bridge.add_command("request_native_notification_permission", {}, [this](const Json&, Reply reply) {
    c_.ports.notifications.request_permission([reply](bool granted) { reply(Outcome::ok(granted)); });
  });
}

void NotificationService::add_to(Bridge& bridge) {
  // "granted" gives true and "denied" gives false. "default" or any other status gives an empty
  // success.
  auto granted = [this](const Json&, Reply reply) {
    c_.ports.notifications.permission([reply](std::string status) {
      if (status == "granted") return reply(Outcome::ok(true));
      if (status == "denied") return reply(Outcome::ok(false));
      reply(Outcome::ok());
    });
  };
  bridge.add_operation("plugin:notification|is_permission_granted", {}, granted);
  bridge.add_operation("plugin:notification|permission_state", {}, [this](const Json&, Reply reply) {
    c_.ports.notifications.permission([reply](std::string status) { reply(Outcome::ok(std::move(status))); });
  });
  bridge.add_operation("plugin:notification|request_permission", {}, [this](const Json&, Reply reply) {
    // The port's bool becomes "granted" or "denied"; "default" is never answered here.
    c_.ports.notifications.request_permission([reply](bool ok) { reply(Outcome::ok(ok ? "granted" : "denied")); });
  });
  auto notify = [this](const Json& args, Reply reply) {
    // Only the title and body are read from the options. The reply does not wait for the post, and
    // a failure is only logged.
    const Json& options = args.at("options");
    NotificationRequest request;
    request.title = text_arg(options, "title");
    request.body = text_arg(options, "body");
    c_.ports.notifications.post(request, [this](std::string id, std::string error) {
      if (id.empty()) c_.log.write(LogLevel::Warn, "notification", "posting a notification failed: " + error);
    });
    reply(Outcome::ok());
  };
  bridge.add_operation("plugin:notification|notify", {{"options", ArgKind::Object}}, notify);
  bridge.add_operation("plugin:notification|show", {{"options", ArgKind::Object}}, notify);
}

void NotificationService::clicked(std::string_view system_id) {
  auto route = book_.route_for(system_id);
  if (!route) return;  // not a chat notification of this shell
  c_.log.write(LogLevel::Info, "kvor", "[KvorNotif] click → emitting route " + *route);
  // A click that arrives before the app page is loaded is logged and dropped, not queued for
  // later.
  if (!c_.events.page_ready()) {
    c_.log.write(LogLevel::Warn, "kvor", "[KvorNotif] APP_HANDLE não inicializado — clique descartado");
    return;
  }
  c_.events.emit("chat-notification-clicked", *route, "[KvorNotif]");
}

}  // namespace kvor::shell
