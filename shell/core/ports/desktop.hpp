#pragma once
// What the desktop around the application offers: the launcher badge, the system's
// default handlers, the user's idle time, and the name of this build's platform.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kvor::shell {

/// How a dock/launcher badge shows a label: a number shows as itself; any other text
/// (such as "●") as a visible badge without a number; null or "" hides it.
struct Badge {
  bool visible = false;
  std::int64_t count = 0;
  std::string label;
  bool operator==(const Badge&) const = default;
};
Badge badge_for_label(const std::optional<std::string>& label);

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void set_badge(const Badge& badge) = 0;
  /// Opens the URL with the system's default handler; true when the handler accepted it.
  virtual bool open_with_system(const std::string& url) = 0;
  /// Seconds since the last input event, or a negative number when the desktop cannot tell.
  virtual double idle_seconds() = 0;
  /// The platform and architecture of this build as the update service names them
  /// ("linux", "x86_64").
  virtual std::pair<std::string, std::string> update_target() = 0;
};

}  // namespace kvor::shell
