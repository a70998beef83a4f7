/*
 * Serves one GET route that gives the signed-in user four paged lists: enterprises they work in,
 * workspaces they own that are still in onboarding, deleted enterprises they own that are still
 * within the restore window, and pending invitations to their verified e-mail. Query parameters
 * are parsed first, and their errors are collected in a Fields object and raised together by
 * check() before any database work. Each list comes from section(), which pairs a FROM/WHERE
 * fragment with a column list and an ordering, counts the matches, fetches one page and wraps it
 * with page_json. All lists share the same page and per_page. A fifth key, connection_invites, is
 * always an empty page.
 */
#include <string>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "db/text.hpp"
#include "http/input.hpp"
#include "modules/enterprises/management.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::enterprises {

using namespace kvor::enterprises;
using http::Context;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// Used when per_page is absent or invalid.
constexpr std::int64_t kDefaultPerPage = 10;
// A larger per_page is clamped to this value, not refused.
constexpr std::int64_t kMaxPerPage = 50;
// Limit on a search term's size in bytes, measured after trimming.
constexpr std::size_t kMaxSearch = 100;

// page is 1-based and offset is derived from it: page 3 with per_page 10 gives offset 20.
struct Paging {
  std::int64_t page = 1;
  std::int64_t per_page = kDefaultPerPage;
  [[nodiscard]] std::int64_t offset() const { return (page - 1) * per_page; }
};

// Returns fallback quietly when the parameter is absent or empty. Any other value is accepted only
// as 1 to 9 decimal digits with a value of at least 1. A rejected value is recorded under name and
// fallback is returned, so parsing can go on and report every error at once. An accepted value is
// clamped to max, so per_page=200 becomes 50.
std::int64_t number_param(std::string_view query, std::string_view name, std::int64_t fallback, std::int64_t max,
                          http::Fields& errors) {
  auto value = http::query_param(query, name);
  if (!value || value->empty()) return fallback;
  // The nine-digit limit keeps stoll in range, and the digit test refuses signs, so "0", "-1" and
  // "+5" are all errors.
  if (value->size() > 9 || value->find_first_not_of("0123456789") != std::string::npos || std::stoll(*value) < 1) {
    errors.add(name, "Número inválido.");
    return fallback;
  }
  return std::min<std::int64_t>(std::stoll(*value), max);
}

/// A section's search term, trimmed and folded as names are compared ("" matches all).
std::string search_param(std::string_view query, std::string_view name, http::Fields& errors) {
  // An absent parameter is treated like an empty one.
  auto value = http::query_param(query, name).value_or("");
  const auto first = value.find_first_not_of(" \t");
  // A term made only of blanks matches all names.
  if (first == std::string::npos) return {};
  // Trims spaces and tabs at both ends, so "  acme\t" becomes "acme".
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  // The length is checked after trimming, so surrounding blanks do not count towards it.
  if (value.size() > kMaxSearch) {
    errors.add(name, "Busca muito longa.");
    return {};
  }
  // Folded with db::fold so that it has the same form as kvor_fold(e.name) in kNameMatches.
  return db::fold(value);
}

// last_page is total divided by per_page, rounded up, and never less than 1. Total 21 with
// per_page 10 gives (21+9)/10 = 3, and total 0 gives 1. per_page is at least 1 here because
// number_param only returns values of 1 or more.
Json page_json(Json data, std::int64_t total, const Paging& paging) {
  const std::int64_t last = std::max<std::int64_t>(1, (total + paging.per_page - 1) / paging.per_page);
  return Json{{"current_page", paging.page},
              {"last_page", last},
              {"per_page", paging.per_page},
              {"total", total},
              {"data", std::move(data)}};
}

// Each section is "FROM ... WHERE ..." over numbered parameters: ?1 and ?2 the section's own
// (the caller's id or e-mail, a cut-off), ?3 the folded search term (empty matches all), and
// ?4, ?5 the page's limit and offset.
constexpr const char* kNameMatches = " AND (?3 = '' OR instr(kvor_fold(e.name), ?3) > 0)";

// A workspace still being set up is "in creation" for its owner, who continues it; its other
// members find it among the active ones and use it meanwhile.
constexpr const char* kActiveFrom =
    " FROM enterprises e JOIN memberships m ON m.enterprise_id = e.id AND m.user_id = ?1 "
    "LEFT JOIN enterprise_onboarding o ON o.enterprise_id = e.id "
    "WHERE e.deleted_at IS NULL AND (o.enterprise_id IS NULL OR o.completed_at IS NOT NULL OR m.role <> 'owner')";

// For the owner, this condition is the complement of kActiveFrom's, so an owner sees an unfinished
// workspace here and not among the active ones.
constexpr const char* kPendingFrom =
    " FROM enterprises e JOIN memberships m ON m.enterprise_id = e.id AND m.user_id = ?1 "
    "JOIN enterprise_onboarding o ON o.enterprise_id = e.id "
    "WHERE e.deleted_at IS NULL AND o.completed_at IS NULL AND m.role = 'owner'";

// Only the owner sees a deleted enterprise, and only within the restore window.
constexpr const char* kRestoreFrom =
    " FROM enterprises e JOIN memberships m ON m.enterprise_id = e.id AND m.user_id = ?1 AND m.role = 'owner' "
    "WHERE e.deleted_at IS NOT NULL AND e.deleted_at > ?2";

// Invitations to the caller's verified e-mail, for enterprises the caller is not yet in.
constexpr const char* kInvitesFrom =
    " FROM invitations i JOIN enterprises e ON e.id = i.enterprise_id LEFT JOIN users inviter ON inviter.id = "
    "i.invited_by WHERE i.status = 'pending' AND e.deleted_at IS NULL AND i.email = ?1 AND NOT EXISTS (SELECT 1 FROM "
    "memberships mm WHERE mm.enterprise_id = e.id AND mm.user_id = ?2)";

// from is one of the fragments above, columns is the select list and order is the ORDER BY clause.
struct Section {
  const char* from;
  std::string columns;
  const char* order;
};

// Appends the name filter to the section's fragment, counts the matches with ?1 to ?3, and fetches
// the page with ?4 and ?5 only when the offset lies before the total. A page past the end still
// reports the true total: with total 15, per_page 10 and page 3, the offset is 20, so the second
// query is skipped and data stays empty. Sections that use only ?1 pass nullptr as second.
template <typename View>
Json section(db::Connection& db, const Section& s, const db::Param& first, const db::Param& second,
             const std::string& term, const Paging& paging, View view) {
  const std::string where = std::string{s.from} + kNameMatches;
  // COUNT(*) always yields one row, so the count query binds only the three parameters its SQL
  // uses.
  const auto total = db.query_one("SELECT COUNT(*) AS n" + where, {first, second, term})->integer("n");
  Json data = Json::array();
  if (paging.offset() < total)
    for (const auto& row : db.query("SELECT " + s.columns + where + " ORDER BY " + s.order + " LIMIT ?4 OFFSET ?5",
                                    {first, second, term, paging.per_page, paging.offset()}))
      data.push_back(view(row));
  return page_json(std::move(data), total, paging);
}

// The member sections add the caller's role and default flag, which member_view reads.
const std::string kMemberColumns = std::string{kEnterpriseColumns} + ", m.role, m.is_default";
// Pending workspaces also carry their onboarding stage.
const std::string kPendingColumns = kMemberColumns + ", o.stage";
// restore_until is computed in SQL as deleted_at plus kRestoreWindowDays, formatted like the other
// timestamps.
const std::string kRestoreColumns =
    std::string{kEnterpriseColumns} + ", strftime('%Y-%m-%d %H:%M:%S', e.deleted_at, '+" +
    std::to_string(kRestoreWindowDays) + " days') AS restore_until";
// Aliases keep the invitation's uuid, role and created_at apart from the enterprise columns of the
// same names.
const std::string kInviteColumns = std::string{kEnterpriseColumns} +
                                   ", i.uuid AS invite_uuid, i.role AS invite_role, i.created_at AS invited_at, "
                                   "inviter.name AS inviter_name";

// Enterprise JSON plus the caller's role, with the integer is_default column turned into a
// boolean.
Json member_view(const db::Row& row) {
  Json json = enterprise_json(row);
  json["role"] = row.text("role");
  json["default"] = row.integer("is_default") != 0;
  return json;
}

}  // namespace

void register_overview_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/users/all-enterprises", [&ctx](Context& c) {
    // Authentication comes before any parsing.
    const auto user = auth::require_user(ctx, c);
    // GET carries no body, so Fields wraps an empty object and serves only to collect and raise
    // errors.
    const Json no_body = Json::object();
    http::Fields errors(no_body);
    Paging paging;
    // Capping page at 1,000,000 keeps the offset small, at most (1,000,000 − 1) × 50.
    paging.page = number_param(c.query, "page", 1, 1'000'000, errors);
    paging.per_page = number_param(c.query, "per_page", kDefaultPerPage, kMaxPerPage, errors);
    const auto active = search_param(c.query, "search_active", errors);
    const auto pending = search_param(c.query, "search_pending", errors);
    const auto restore = search_param(c.query, "search_restore", errors);
    const auto invites = search_param(c.query, "search_invites", errors);
    // This term is checked like the others, so an over-long value is still reported as an error.
    search_param(c.query, "search_connections", errors);
    // Raises every collected error together; past this line all parameters are valid.
    errors.check();
    // Now minus the window in seconds; the restore section lists only deletions newer than this.
    const auto cutoff = auth::utc_time(-kRestoreWindowDays * 86400);

    // All four queries run inside one ctx.db.with callback, on the same connection.
    return ctx.db.with([&](db::Connection& db) {
      Json data;
      // The id breaks ties between equal names, so pages stay stable.
      data["enterprises"] =
          section(db, {kActiveFrom, kMemberColumns, "e.name COLLATE NOCASE, e.id"}, user.id, nullptr, active, paging,
                  member_view);
      data["enterprises_pending"] =
          section(db, {kPendingFrom, kPendingColumns, "e.created_at DESC, e.id DESC"}, user.id, nullptr, pending,
                  paging, [](const db::Row& row) {
                    Json json = member_view(row);
                    json["onboarding_stage"] = row.text("stage");
                    return json;
                  });
      data["enterprises_to_restore"] =
          section(db, {kRestoreFrom, kRestoreColumns, "e.deleted_at DESC, e.id DESC"}, user.id, cutoff, restore,
                  paging, [](const db::Row& row) {
                    Json json = enterprise_json(row);
                    json["restore_until"] = row.text("restore_until");
                    return json;
                  });
      // An unproven e-mail sees no invitations: accepting one needs the proof anyway.
      const std::string email = user.email_verified ? user.email : std::string{};
      // Unlike the other sections, ?1 here is the e-mail and ?2 is the user id.
      data["pending_invites"] =
          section(db, {kInvitesFrom, kInviteColumns, "i.created_at DESC, i.id DESC"}, email, user.id, invites, paging,
                  [](const db::Row& row) {
                    // Nests the enterprise JSON inside the invitation and reports the inviter by
                    // name only.
                    return Json{{"uuid", row.text("invite_uuid")},
                                {"role", row.text("invite_role")},
                                {"created_at", row.text("invited_at")},
                                {"enterprise", enterprise_json(row)},
                                {"invited_by", {{"name", row.text("inviter_name")}}}};
                  });
      // Connections between enterprises are not offered by this server yet: an honest empty list.
      data["connection_invites"] = page_json(Json::array(), 0, paging);
      // The five lists are wrapped under a top-level "data" key.
      return http::json_response(c.request, Status::ok, Json{{"data", std::move(data)}});
    });
  });
}

}  // namespace kvor::modules::enterprises
