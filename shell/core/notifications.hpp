#pragma once
// Bookkeeping of the chat notifications the shell posted: identifier → the system's id,
// the route and the thread, so that a repeat identifier replaces its notification and a
// click can be routed back to the page. The system's id is the port's own, opaque here
// (a number on a freedesktop server, a request identifier elsewhere); "" is no id.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kvor::shell {

/// The body as a notification server shows it: escaped where the server reads markup in
/// bodies (it says so in its capabilities), as it stands elsewhere.
std::string notification_body(std::string_view text, bool server_reads_markup);

class NotificationBook {
 public:
  struct Entry {
    std::string system_id;
    std::string route;
    std::string thread_id;
  };

  /// Records a posting; returns the system id of the earlier one with this identifier, or "".
  std::string begin(const std::string& identifier, std::string route, std::string thread_id);
  /// The system answered with its id for the identifier.
  void posted(const std::string& identifier, std::string system_id);
  /// The route of the notification the system knows by this id.
  std::optional<std::string> route_for(std::string_view system_id) const;
  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::size_t kKept = 256;  // oldest forgotten first
  std::map<std::string, Entry> entries_;
  std::map<std::uint64_t, std::string> order_;
  std::uint64_t next_ = 0;
};

}  // namespace kvor::shell
