#pragma once
// Enterprises and memberships as stored, and the scope rule every module applies: an
// enterprise named by a request (path, body or the X-Enterprise-Id hint) is served only to
// its members — 422 for a malformed uuid, 404 for an unknown or deleted enterprise, 403
// for someone who is not a member.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "http/types.hpp"

namespace kvor::enterprises {

using http::Json;

extern const char* const kEnterpriseColumns;  // for "SELECT <cols> FROM enterprises e ..."

Json enterprise_json(const db::Row& row);

struct Membership {
  db::Row enterprise;
  std::string role;  // owner, admin, manager, member
  [[nodiscard]] std::int64_t enterprise_id() const { return enterprise.integer("id"); }
  [[nodiscard]] bool is_admin() const { return role == "owner" || role == "admin"; }
};

/// The caller's membership of the enterprise with this uuid, or the HTTP refusal.
Membership require_member(db::Connection& db, std::int64_t user_id, std::string_view enterprise_uuid);
/// The same by numeric id (a malformed id is 422).
Membership require_member_by_id(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id);

/// Membership without throwing; nullopt when not a member or the enterprise is deleted.
std::optional<std::string> role_in(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id);

/// Creates an enterprise with the user as owner; returns its id.
std::int64_t create_enterprise(db::Connection& db, std::int64_t owner_id, const std::string& name,
                               const std::string& description);

/// Adds (or keeps) a membership with the role and forgets an earlier removal.
void add_member(db::Connection& db, std::int64_t enterprise_id, std::int64_t user_id, const std::string& role);

/// The enterprise a user should land in: current, else last, else default, else first.
std::optional<db::Row> suggested_enterprise(db::Connection& db, std::int64_t user_id);

}  // namespace kvor::enterprises
