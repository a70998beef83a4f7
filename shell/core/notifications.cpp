/*
 * Maps badge labels to Badges, escapes bodies for markup-reading servers, and keeps
 * NotificationBook, where begin records a posting, posted attaches the system's id and route_for
 * maps a clicked id back to its route; entries_ and order_ always hold the same identifiers,
 * order_ keyed by the rising next_.
 */
#include "core/notifications.hpp"

#include "core/ports/desktop.hpp"
#include "core/urls.hpp"

namespace kvor::shell {

Badge badge_for_label(const std::optional<std::string>& label) {
  if (!label || label->empty()) return {};
  const std::string& text = *label;
  // Fifteen digits at most keep std::stoll within int64 range, and the empty check above means it
  // never sees ""; "42" gives count 42, "●" gives a visible badge with count 0.
  bool numeric = text.size() <= 15;
  for (char c : text) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) return Badge{true, std::stoll(text), text};
  return Badge{true, 0, text};
}

std::string notification_body(std::string_view text, bool server_reads_markup) {
  return server_reads_markup ? escape_markup(text) : std::string{text};
}

std::string NotificationBook::begin(const std::string& identifier, std::string route, std::string thread_id) {
  std::string replaces;
  // A repeat identifier keeps its first place in order_, so eviction follows first posting, and
  // the id it returns stays "" until posted has run for it.
  if (auto it = entries_.find(identifier); it != entries_.end()) {
    replaces = it->second.system_id;
    it->second.route = std::move(route);
    it->second.thread_id = std::move(thread_id);
    return replaces;
  }
  entries_.emplace(identifier, Entry{{}, std::move(route), std::move(thread_id)});
  order_.emplace(next_++, identifier);
  // The smallest key is the oldest identifier, so the 257th new identifier evicts the first from
  // both maps.
  if (order_.size() > kKept) {
    entries_.erase(order_.begin()->second);
    order_.erase(order_.begin());
  }
  return replaces;
}

void NotificationBook::posted(const std::string& identifier, std::string system_id) {
  if (auto it = entries_.find(identifier); it != entries_.end() && !system_id.empty())
    it->second.system_id = std::move(system_id);
}

std::optional<std::string> NotificationBook::route_for(std::string_view system_id) const {
  if (system_id.empty()) return std::nullopt;  // a notification not posted (yet) has no id
  for (const auto& [identifier, entry] : entries_)
    if (entry.system_id == system_id) return entry.route;
  return std::nullopt;
}

}  // namespace kvor::shell
