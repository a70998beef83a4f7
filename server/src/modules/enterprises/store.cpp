/*
 * Implements the enterprise store: one shared column list and JSON shape for enterprise rows,
 * membership checks that turn a uuid or an id into the caller's Membership or an HTTP error, a
 * role lookup that does not throw, and the inserts that create an enterprise or add a member.
 * require_member and require_member_by_id both load the enterprise with kEnterpriseColumns and
 * pass the optional row to membership_of, which makes the same 404/403 decision for both.
 * enterprise_json expects a row selected with kEnterpriseColumns.
 */
#include "modules/enterprises/store.hpp"

#include "auth/accounts.hpp"
#include "crypto/crypto.hpp"

namespace kvor::enterprises {

// Must stay in step with the columns that enterprise_json reads.
const char* const kEnterpriseColumns =
    "e.id, e.uuid, e.name, e.description, e.photo, e.links, e.profile_photo_path, e.color, e.letter, "
    "e.letter_color, e.plan_name, e.created_at, e.deleted_at";

Json enterprise_json(const db::Row& row) {
  // Nullable columns come out as JSON null rather than text.
  auto nullable = [&](std::string_view column) {
    auto value = row.optional_text(column);
    return value ? Json(*value) : Json(nullptr);
  };
  return Json{{"id", row.integer("id")},
              {"uuid", row.text("uuid")},
              {"name", row.text("name")},
              {"description", row.text("description")},
              {"photo", row.text("photo")},
              {"links", row.text("links")},
              {"profile_photo_path", nullable("profile_photo_path")},
              {"color", nullable("color")},
              {"color_icon_enterprise", {{"letter", row.text("letter")}, {"color", row.text("letter_color")}}},
              {"plan", {{"name", row.text("plan_name")}}},
              {"created_at", row.text("created_at")},
              {"deleted_at", nullable("deleted_at")}};
}

namespace {
// A missing row and a soft-deleted one both give 404, so a deleted enterprise cannot be told apart
// from an unknown one. A caller with no membership row gets 403.
Membership membership_of(db::Connection& db, std::int64_t user_id, std::optional<db::Row> enterprise) {
  if (!enterprise || !enterprise->is_null("deleted_at")) http::fail(http::Status::not_found, "Empresa não encontrada.");
  auto role = db.query_one("SELECT role FROM memberships WHERE enterprise_id = ? AND user_id = ?",
                           {enterprise->integer("id"), user_id});
  if (!role) http::fail(http::Status::forbidden, "Você não faz parte desta empresa.");
  return Membership{std::move(*enterprise), role->text("role")};
}
}  // namespace

Membership require_member(db::Connection& db, std::int64_t user_id, std::string_view enterprise_uuid) {
  // The uuid's format is checked before any query runs.
  if (!crypto::is_uuid(enterprise_uuid))
    throw http::HttpError{http::Status::unprocessable_entity, "Identificador de empresa inválido.",
                          Json{{"enterprise_uuid", {"Identificador inválido."}}}, "invalid_uuid"};
  return membership_of(
      db, user_id,
      db.query_one(std::string{"SELECT "} + kEnterpriseColumns + " FROM enterprises e WHERE e.uuid = ?",
                   {std::string{enterprise_uuid}}));
}

Membership require_member_by_id(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id) {
  return membership_of(db, user_id,
                       db.query_one(std::string{"SELECT "} + kEnterpriseColumns + " FROM enterprises e WHERE e.id = ?",
                                    {enterprise_id}));
}

// Returns nullopt alike for an unknown enterprise, a deleted one and a caller who is not a member;
// the join to enterprises is what excludes deleted ones.
std::optional<std::string> role_in(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id) {
  auto row = db.query_one(
      "SELECT m.role FROM memberships m JOIN enterprises e ON e.id = m.enterprise_id WHERE m.enterprise_id = ? AND "
      "m.user_id = ? AND e.deleted_at IS NULL",
      {enterprise_id, user_id});
  if (!row) return std::nullopt;
  return row->text("role");
}

std::int64_t create_enterprise(db::Connection& db, std::int64_t owner_id, const std::string& name,
                               const std::string& description) {
  // The uuid, and the avatar letter and colour derived from the name, are generated here.
  db.exec(
      "INSERT INTO enterprises (uuid, name, description, letter, letter_color, created_by) VALUES (?, ?, ?, ?, ?, ?)",
      {crypto::uuid_v4(), name, description, auth::first_letter(name), auth::letter_colour(name), owner_id});
  // Read right after the enterprise insert, before the membership insert.
  const auto id = db.last_insert_id();
  // Checked before the owner's membership is inserted; afterwards it would always find a row. Only
  // a user's first enterprise becomes their default.
  const bool first = !db.query_one("SELECT 1 FROM memberships WHERE user_id = ?", {owner_id});
  db.exec("INSERT INTO memberships (enterprise_id, user_id, role, is_default) VALUES (?, ?, 'owner', ?)",
          {id, owner_id, first});
  return id;
}

void add_member(db::Connection& db, std::int64_t enterprise_id, std::int64_t user_id, const std::string& role) {
  // On a constraint conflict the row is skipped and an existing role is not updated.
  db.exec("INSERT OR IGNORE INTO memberships (enterprise_id, user_id, role) VALUES (?, ?, ?)",
          {enterprise_id, user_id, role});
  // Any earlier removal record is cleared, whether or not the insert added a row.
  db.exec("DELETE FROM removed_memberships WHERE enterprise_id = ? AND user_id = ?", {enterprise_id, user_id});
}

// Boolean terms sorted DESC put matches first, so the order is current enterprise, then last, then
// default, then lowest id.
std::optional<db::Row> suggested_enterprise(db::Connection& db, std::int64_t user_id) {
  return db.query_one(
      std::string{"SELECT "} + kEnterpriseColumns +
          " FROM enterprises e JOIN memberships m ON m.enterprise_id = e.id JOIN users u ON u.id = m.user_id "
          "WHERE m.user_id = ? AND e.deleted_at IS NULL ORDER BY (e.id = u.current_enterprise_id) DESC, "
          "(e.id = u.last_enterprise_id) DESC, m.is_default DESC, e.id ASC LIMIT 1",
      {user_id});
}

}  // namespace kvor::enterprises
