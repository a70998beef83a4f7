#pragma once
// System notifications, their permission and the notification sound.
#include <functional>
#include <string>
#include <string_view>

namespace kvor::shell {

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

class Notifications {
 public:
  virtual ~Notifications() = default;
  /// Posts a notification; `posted` gets the port's id for it (never ""), or "" and the
  /// system's description of the failure.
  virtual void post(const NotificationRequest& request,
                    std::function<void(std::string id, std::string error)> posted) = 0;
  /// `clicked` gets the port's id of a notification the user clicked, only when the
  /// system's notification service reports it; null stops reporting.
  virtual void on_clicked(std::function<void(std::string_view id)> clicked) = 0;
  /// "granted", "denied" or "default", without blocking the main thread.
  virtual void permission(std::function<void(std::string status)> done) = 0;
  virtual void request_permission(std::function<void(bool granted)> done) = 0;
  /// Plays the notification sound from the file, from its start; false when it cannot be prepared.
  virtual bool play_sound(const std::string& file) = 0;
};

}  // namespace kvor::shell
