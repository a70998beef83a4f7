#pragma once
// What a desktop port (GTK, AppKit, ...) provides to the platform-neutral host. Every
// method is called on the main thread, unless it says otherwise; callbacks are called on
// the main thread too.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/outcome.hpp"

namespace kvor::shell {

struct Rgb {
  std::uint8_t r, g, b;
};

/// How a dock/launcher badge shows a label: a number shows as itself; any other text
/// (such as "●") as a visible badge without a number; null or "" hides it.
struct Badge {
  bool visible = false;
  std::int64_t count = 0;
  std::string label;
  bool operator==(const Badge&) const = default;
};
Badge badge_for_label(const std::optional<std::string>& label);

/// A system notification as the port posts it, in plain text; a port whose notification
/// server reads markup escapes it. Notifications are known by the port's own id for them,
/// a text the core never interprets.
struct NotificationRequest {
  std::string title;
  std::string body;
  std::string thread_id;  // empty: no grouping
  std::string replaces;   // the port's id of the earlier one with the same identifier, or ""
  bool chat = false;      // a chat message (category "im.received")
};

enum class WindowOp { Unminimize, Show, Focus };

using Headers = std::vector<std::pair<std::string, std::string>>;

/// One HTTP GET: the status (0 when no answer came) and body, or the transport's error.
struct HttpReply {
  int status = 0;
  std::string body;
  std::string error;
};

/// Where a blocking GET delivers its answer: `started` once with the announced length (0
/// when unknown), then `chunk` for every piece of the body. Either may answer false to stop
/// the transfer.
struct HttpSink {
  std::function<bool(std::uint64_t content_length)> started;
  std::function<bool(std::string_view chunk)> chunk;
};

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;

  virtual void set_badge(const Badge& badge) = 0;
  /// Opens the URL with the system's default handler; true when the handler accepted it.
  virtual bool open_with_system(const std::string& url) = 0;
  /// Seconds since the last input event, or a negative number when the desktop cannot tell.
  virtual double idle_seconds() = 0;
  virtual void set_titlebar_color(Rgb color, bool dark) = 0;
  virtual void set_nav_enabled(bool back, bool forward) = 0;

  /// Posts a notification; `posted` gets the port's id for it (never ""), or "" and the
  /// system's description of the failure. A click comes back to Host::notification_clicked
  /// with the same id.
  virtual void post_notification(const NotificationRequest& request,
                                 std::function<void(std::string id, std::string error)> posted) = 0;
  /// "granted", "denied" or "default", without blocking the main thread.
  virtual void notification_permission(std::function<void(std::string status)> done) = 0;
  virtual void request_notification_permission(std::function<void(bool granted)> done) = 0;
  /// Plays the notification sound from the file, from its start; false when it cannot be prepared.
  virtual bool play_sound(const std::string& file) = 0;

  virtual void window_op(WindowOp op) = 0;
  /// Answers one of the read-only window queries; nullopt when the port cannot.
  virtual std::optional<Json> window_query(std::string_view operation) = 0;

  /// Delivers a host event to every listener of the page; `failed` gets the reason when it
  /// cannot be delivered (no page with the bridge, the script failed), possibly later.
  virtual void emit_to_page(std::string_view event, const Json& payload,
                            std::function<void(const std::string& error)> failed) = 0;

  /// One blocking GET for the updater, called on the worker, never on the main thread.
  /// The status (0 when no answer came) and the transport's error; the body went to `sink`.
  virtual HttpReply http_fetch(const std::string& url, const Headers& headers, const HttpSink& sink) = 0;
  /// Ends every transfer in flight soon (their http_fetch returns an error). Any thread.
  virtual void cancel_http() = 0;
  /// Runs `work` on the main thread soon. Callable from any thread.
  virtual void run_on_main(std::function<void()> work) = 0;
  /// The platform and architecture of this build as the update service names them
  /// ("linux", "x86_64").
  virtual std::pair<std::string, std::string> update_target() = 0;
  /// Exchanges two folders in one atomic step where the file system offers it; false when
  /// it does not (the installer then uses two renames). Called on the worker.
  virtual bool exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
  /// The folder the application was installed as (see update_install.hpp); empty when it
  /// was not installed that way (a build folder, a distribution package).
  virtual std::filesystem::path application_dir() = 0;

  virtual void exit_process(int code) = 0;
  virtual void restart_process() = 0;
};

}  // namespace kvor::shell
