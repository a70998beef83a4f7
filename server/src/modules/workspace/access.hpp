#pragma once
// Who may do what in an environment. Access levels are ranked (view 0 … owner 4); a check
// passes when the caller's rank is at least the required one. The caller's level comes from
// the enterprise role and the environment's own permission list, never from the request:
//  - enterprise owners and admins hold "owner" on every environment of their enterprise;
//  - someone listed in the environment's permissions holds the listed level;
//  - any other member of the enterprise may view a public environment and nothing else.
// Refusals: 422 for a malformed id or uuid, 404 for an unknown or deleted environment,
// 403 for a caller outside the enterprise or below the level.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "http/types.hpp"

namespace kvor::workspace {

using http::Json;

enum class Level : int { none = -1, view = 0, comment = 1, edit = 2, complete_access = 3, owner = 4 };

std::string_view level_name(Level level);
/// "owner", "complete_access", … (trimmed, any case); nullopt for anything else.
std::optional<Level> parse_level(std::string_view text);

struct Environment {
  std::int64_t id = 0;
  std::string uuid;
  std::int64_t enterprise_id = 0;
  std::string name;
};

struct Access {
  Environment environment;
  Level level = Level::none;
  std::string enterprise_role;  // owner, admin, manager, member
  /// Sees every private card of the environment (its managers and the enterprise's staff).
  [[nodiscard]] bool sees_private_cards() const {
    return level >= Level::complete_access || enterprise_role == "owner" || enterprise_role == "admin" ||
           enterprise_role == "manager";
  }
  [[nodiscard]] bool at_least(Level wanted) const { return level >= wanted; }
};

/// A path segment naming a record: all digits (an id) or a uuid. Anything else is 422.
struct Ref {
  std::optional<std::int64_t> id;
  std::string uuid;
};
Ref parse_ref(std::string_view text, std::string_view field);
/// A positive numeric id, else 422.
std::int64_t parse_id(std::string_view text, std::string_view field);

/// The caller's level in the environment, without refusing (Level::none when no access).
Level level_in(db::Connection& db, std::int64_t user_id, std::int64_t environment_id);

/// The environment (by id or uuid) with the caller's access, or the refusal.
Access require_environment(db::Connection& db, std::int64_t user_id, const Ref& ref, Level wanted = Level::view);
Access require_environment(db::Connection& db, std::int64_t user_id, std::int64_t environment_id,
                           Level wanted = Level::view);

/// Refuses (403) when the access is below the wanted level.
void require_level(const Access& access, Level wanted);

/// Whether this caller may see this card (private cards: creator, assignees, and those who
/// see every private card).
bool may_see_card(db::Connection& db, const Access& access, std::int64_t user_id, std::int64_t card_id);

/// A private task on no board (nor under a task that is on one): it belongs to its creator
/// and its assignees alone. people: each of them with their level (the creator "owner", an
/// assignee by role: "view", "comment", "edit" or "edit_content" → edit; no role → view),
/// taken from the top task of the chain, limited to current members of the enterprise.
struct PrivateTask {
  std::int64_t root_id = 0;
  std::int64_t enterprise_id = 0;
  std::vector<std::pair<std::int64_t, Level>> people;
  [[nodiscard]] Level level_of(std::int64_t user_id) const {
    for (const auto& [user, level] : people)
      if (user == user_id) return level;
    return Level::none;
  }
  [[nodiscard]] std::vector<std::int64_t> audience() const {
    std::vector<std::int64_t> out;
    for (const auto& [user, level] : people) out.push_back(user);
    return out;
  }
};
std::optional<PrivateTask> private_task(db::Connection& db, std::int64_t card_id);
/// The level an assignee role gives on a private task.
Level assignee_level(std::string_view role);

/// Everyone who may see a private card of the environment: its creator and assignees who
/// still may view the environment, and those who see every private card.
std::vector<std::int64_t> private_card_audience(db::Connection& db, const Environment& environment,
                                                std::int64_t card_id);

}  // namespace kvor::workspace
