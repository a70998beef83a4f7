/*
 * Works out a user's access level in an environment from their enterprise role and the
 * environment's permission rows, and turns it into an `Access` value or an HTTP refusal. A path
 * segment is parsed into a `Ref` (numeric id or lower-cased uuid), the environment row is read
 * with `kEnvSelect`, and `access_for` applies its refusals in a fixed order: 404 for unknown or
 * deleted, 403 for outsiders, then the level check. `level_in` computes the same level but returns
 * `Level::none` instead of refusing. The private-card helpers build on these: `may_see_card`
 * decides single reads, `private_task` walks up to a task's top card and lists its people, and
 * `private_card_audience` gathers candidates and keeps those `level_in` still admits.
 */
#include "modules/workspace/access.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "crypto/crypto.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::workspace {

using http::Status;

namespace {
// Ranked highest first. `level_name` and `parse_level` both search this table; `Level::none` has
// no entry, so its name is the empty string.
constexpr std::array<std::pair<Level, std::string_view>, 5> kLevels{{{Level::owner, "owner"},
                                                                     {Level::complete_access, "complete_access"},
                                                                     {Level::edit, "edit"},
                                                                     {Level::comment, "comment"},
                                                                     {Level::view, "view"}}};

// Refuses with 422, the message repeated under the field's name, and the code "invalid_id". Being
// `[[noreturn]]`, it lets `parse_ref` and `parse_id` skip a return after calling it.
[[noreturn]] void invalid(std::string_view field) {
  throw http::HttpError{Status::unprocessable_entity, "Identificador inválido.",
                        Json{{std::string{field}, {"Identificador inválido."}}}, "invalid_id"};
}

// Enterprise owners and admins get owner. A user listed for the environment gets the listed level.
// Anyone else gets view on a public environment and none otherwise.
Level effective_level(db::Connection& db, std::int64_t user_id, const db::Row& env, const std::string& role) {
  if (role == "owner" || role == "admin") return Level::owner;
  auto listed =
      db.query_one("SELECT role_environment FROM environment_permissions WHERE environment_id = ? AND user_id = ?",
                   {env.integer("id"), user_id});
  // A listed row whose role text does not parse still yields view, so being listed never leaves
  // someone with none.
  if (listed) return parse_level(listed->text("role_environment")).value_or(Level::view);
  return env.text("privacy") == "public" ? Level::view : Level::none;
}

// The order of checks decides the status: a missing or soft-deleted environment is 404 before
// membership is looked at, so its existence is not revealed.
Access access_for(db::Connection& db, std::int64_t user_id, std::optional<db::Row> env, Level wanted) {
  if (!env || !env->is_null("deleted_at")) http::fail(Status::not_found, "Ambiente não encontrado.");
  auto role = enterprises::role_in(db, user_id, env->integer("enterprise_id"));
  // A caller without a role is told 404 when the enterprise itself is gone and 403 when they are
  // simply not a member.
  if (!role) {
    // A deleted enterprise takes its environments with it.
    if (!db.query_one("SELECT 1 FROM enterprises WHERE id = ? AND deleted_at IS NULL", {env->integer("enterprise_id")}))
      http::fail(Status::not_found, "Ambiente não encontrado.");
    http::fail(Status::forbidden, "Você não tem acesso a este ambiente.");
  }
  Access access{{env->integer("id"), env->text("uuid"), env->integer("enterprise_id"), env->text("name")},
                effective_level(db, user_id, *env, *role),
                *role};
  // Level none (for example, a plain member on a private environment) is refused here with the
  // generic message; any other shortfall gets `require_level`'s 403 with both level names.
  if (access.level == Level::none) http::fail(Status::forbidden, "Você não tem acesso a este ambiente.");
  require_level(access, wanted);
  return access;
}

// Ends in "WHERE " so callers append "id = ?" or "uuid = ?". It selects privacy and deleted_at
// because `effective_level` and `access_for` read them.
constexpr const char* kEnvSelect = "SELECT id, uuid, enterprise_id, name, privacy, deleted_at FROM environments WHERE ";
}  // namespace

std::string_view level_name(Level level) {
  for (const auto& [value, name] : kLevels)
    if (value == level) return name;
  return "";
}

// Spaces and tabs are dropped anywhere in the text, not only at the ends, and the rest is
// lower-cased. For example, " Complete_Access\t" gives complete_access, and empty text gives
// nullopt.
std::optional<Level> parse_level(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\t') clean.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const auto& [value, name] : kLevels)
    if (name == clean) return value;
  return std::nullopt;
}

// All digits and at most 18 of them means an id, so `stoll` cannot overflow int64. "0" is refused.
// "-1" or a 19-digit string falls through to the uuid test and is refused there with 422.
Ref parse_ref(std::string_view text, std::string_view field) {
  if (!text.empty() && text.size() <= 18 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const auto id = std::stoll(std::string{text});
    if (id <= 0) invalid(field);
    return Ref{id, {}};
  }
  if (!crypto::is_uuid(text)) invalid(field);
  // A uuid is returned lower-cased, with no id.
  std::string lower{text};
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return Ref{std::nullopt, lower};
}

// A valid uuid is also refused here, since only a numeric id is accepted.
std::int64_t parse_id(std::string_view text, std::string_view field) {
  auto ref = parse_ref(text, field);
  if (!ref.id) invalid(field);
  return *ref.id;
}

// Follows `access_for` without refusing: an unknown or deleted environment, or a caller with no
// enterprise role, gives none.
Level level_in(db::Connection& db, std::int64_t user_id, std::int64_t environment_id) {
  auto env = db.query_one(std::string{kEnvSelect} + "id = ?", {environment_id});
  if (!env || !env->is_null("deleted_at")) return Level::none;
  auto role = enterprises::role_in(db, user_id, env->integer("enterprise_id"));
  if (!role) return Level::none;
  return effective_level(db, user_id, *env, *role);
}

Access require_environment(db::Connection& db, std::int64_t user_id, const Ref& ref, Level wanted) {
  // An id takes precedence; otherwise the lookup uses the uuid that `parse_ref` already
  // lower-cased.
  auto env = ref.id ? db.query_one(std::string{kEnvSelect} + "id = ?", {*ref.id})
                    : db.query_one(std::string{kEnvSelect} + "uuid = ?", {ref.uuid});
  return access_for(db, user_id, std::move(env), wanted);
}

Access require_environment(db::Connection& db, std::int64_t user_id, std::int64_t environment_id, Level wanted) {
  return access_for(db, user_id, db.query_one(std::string{kEnvSelect} + "id = ?", {environment_id}), wanted);
}

// Compares the enum's ranks; none (-1) is below every named level.
void require_level(const Access& access, Level wanted) {
  if (access.level < wanted)
    http::fail(Status::forbidden, "Você não tem permissão para esta ação neste ambiente.",
               Json{{"required_permission", level_name(wanted)}, {"user_permission", level_name(access.level)}});
}

// A missing card is not visible. A non-private card is visible to anyone holding the access. A
// private one is visible to those who see all private cards, its creator, and users listed in
// responsables for it.
bool may_see_card(db::Connection& db, const Access& access, std::int64_t user_id, std::int64_t card_id) {
  auto card = db.query_one("SELECT private, user_id FROM cards WHERE id = ?", {card_id});
  if (!card) return false;
  if (card->integer("private") == 0 || access.sees_private_cards() || card->integer("user_id") == user_id) return true;
  return db.query_one("SELECT 1 FROM responsables WHERE card_id = ? AND user_id = ?", {card_id, user_id}).has_value();
}

// "edit_content" maps to edit. Other roles parse as levels, unknown text becomes view, and the
// result is capped at edit. For example, "owner" gives 4, capped to edit (2), and "comment" stays
// comment.
Level assignee_level(std::string_view role) {
  if (role == "edit_content") return Level::edit;
  const auto level = parse_level(role).value_or(Level::view);
  return std::min(level, Level::edit);
}

std::optional<PrivateTask> private_task(db::Connection& db, std::int64_t card_id) {
  std::int64_t current = card_id;
  std::optional<db::Row> root;
  // Climbs the parent chain at most 32 steps, keeping the last card read as the root.
  for (int depth = 0; depth < 32; ++depth) {
    // A card_pivots row on the card or any ancestor means it is on a board, so it is not a private
    // task.
    if (db.query_one("SELECT 1 FROM card_pivots WHERE card_id = ? LIMIT 1", {current})) return std::nullopt;
    root = db.query_one("SELECT id, enterprise_id, user_id, parent_card_id, private FROM cards WHERE id = ?", {current});
    // Stops at a card without a parent, or when a card in the chain does not exist.
    if (!root || root->is_null("parent_card_id")) break;
    current = root->integer("parent_card_id");
  }
  // Only a private top card makes a private task; a missing root gives nullopt too.
  if (!root || root->integer("private") == 0) return std::nullopt;
  PrivateTask task{root->integer("id"), root->integer("enterprise_id"), {}};
  // Membership is checked against the root card's enterprise, so people who left it are dropped.
  const auto member = [&](std::int64_t user) {
    return enterprises::role_in(db, user, task.enterprise_id).has_value();
  };
  // The creator comes first, as owner, if still a member.
  if (!root->is_null("user_id") && member(root->integer("user_id")))
    task.people.emplace_back(root->integer("user_id"), Level::owner);
  // Assignees are taken from the root card only, in insertion order. Anyone already listed (the
  // creator or a repeated row) and non-members are skipped.
  for (const auto& row : db.query("SELECT user_id, role FROM responsables WHERE card_id = ? ORDER BY rowid", {task.root_id})) {
    const auto user = row.integer("user_id");
    if (task.level_of(user) != Level::none || !member(user)) continue;
    task.people.emplace_back(user, assignee_level(row.text("role")));
  }
  return task;
}

std::vector<std::int64_t> private_card_audience(db::Connection& db, const Environment& environment,
                                                std::int64_t card_id) {
  // A set, so a user who is both creator and staff is counted once, and the audience comes out in
  // ascending user id.
  std::set<std::int64_t> candidates;
  if (auto card = db.query_one("SELECT user_id FROM cards WHERE id = ?", {card_id}); card && !card->is_null("user_id"))
    candidates.insert(card->integer("user_id"));
  for (const auto& row : db.query("SELECT user_id FROM responsables WHERE card_id = ?", {card_id}))
    candidates.insert(row.integer("user_id"));
  // Enterprise staff roles that see every private card.
  for (const auto& row :
       db.query("SELECT user_id FROM memberships WHERE enterprise_id = ? AND role IN ('owner', 'admin', 'manager')",
                {environment.enterprise_id}))
    candidates.insert(row.integer("user_id"));
  // Users listed at complete_access or owner on this environment also see every private card.
  for (const auto& row : db.query(
           "SELECT user_id FROM environment_permissions WHERE environment_id = ? AND role_environment IN ('owner', "
           "'complete_access')",
           {environment.id}))
    candidates.insert(row.integer("user_id"));
  std::vector<std::int64_t> audience;
  // Each candidate must still reach the environment: a creator or assignee who can no longer view
  // it is left out.
  for (auto user : candidates)
    if (level_in(db, user, environment.id) != Level::none) audience.push_back(user);
  return audience;
}

}  // namespace kvor::workspace
