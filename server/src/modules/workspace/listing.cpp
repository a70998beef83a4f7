/*
 * Builds the list of environments a user may see in one enterprise, each tagged with the user's
 * access level, and supplies the folded-text matching used to filter them by name. One query joins
 * every live environment with the user's own permission row; the level is then derived per row in
 * C++, and the name search is a plain substring test on folded text.
 */
#include "modules/workspace/listing.hpp"

#include "db/text.hpp"

namespace kvor::workspace {

namespace {

// Enterprise owners and admins get owner level everywhere; otherwise a permission row decides, an
// unparsable role falling back to view; with no row, only public environments are visible, as
// view.
Level level_of(const db::Row& row, const std::string& role) {
  if (role == "owner" || role == "admin") return Level::owner;
  if (!row.is_null("role_environment")) return parse_level(row.text("role_environment")).value_or(Level::view);
  return row.text("privacy") == "public" ? Level::view : Level::none;
}

}  // namespace

std::string fold(std::string_view text) {
  return db::fold(text);
}

bool contains_folded(std::string_view text, std::string_view folded_needle) {
  return fold(text).find(folded_needle) != std::string::npos;
}

std::vector<Access> visible_environments(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id,
                                         const std::string& role, const std::optional<std::string>& search) {
  static const std::string sql =
      "SELECT e.id, e.uuid, e.enterprise_id, e.name, e.privacy, p.role_environment FROM environments e LEFT JOIN "
      "environment_permissions p ON p.environment_id = e.id AND p.user_id = ? WHERE e.enterprise_id = ? AND "
      "e.deleted_at IS NULL ORDER BY e.name COLLATE NOCASE, e.id";
  // The SQL order (name ignoring case, then id for ties) is kept, since rows are filtered in place
  // without re-sorting.
  const auto rows = db.query(sql, {user_id, enterprise_id});
  // The search is folded once here; each name is folded inside contains_folded.
  const auto needle = search ? fold(*search) : std::string{};
  std::vector<Access> out;
  for (const auto& row : rows) {
    const auto level = level_of(row, role);
    // Rows with no access are dropped first; the name filter applies only when a search text was
    // given.
    if (level == Level::none || (search && !contains_folded(row.text("name"), needle))) continue;
    out.push_back(
        Access{{row.integer("id"), row.text("uuid"), row.integer("enterprise_id"), row.text("name")}, level, role});
  }
  return out;
}

}  // namespace kvor::workspace
