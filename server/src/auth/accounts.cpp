/*
 * Reads and writes user rows and one-time codes through a caller's db::Connection, and shapes user
 * rows into the JSON the client reads. Queries select kUserColumns so user_json and me_json find
 * every column they read. Codes are stored only as SHA-256 hex: issue_code withdraws earlier live
 * codes and inserts the new hash, check_user_code or find_code judge a presented code, and
 * consume_code marks it used. Every timestamp is UTC text from utc_time and is compared as a
 * string, which orders correctly because the format is fixed-width.
 */
#include "auth/accounts.hpp"

#include <array>
#include <chrono>
#include <ctime>

#include "crypto/crypto.hpp"

namespace kvor::auth {

// Every column carries the alias u, so callers must name the users table u.
const char* const kUserColumns =
    "u.id, u.uuid, u.name, u.email, u.phone, u.email_verified_at, u.status, u.away_type, u.dnd, "
    "u.profile_photo_path, u.color, u.icon_color, u.letter, u.timezone, u.desktop_theme, u.language, "
    "u.is_staff, u.deleted_at, u.created_at, u.current_enterprise_id, u.last_enterprise_id, "
    "u.first_name, u.last_name, u.about, u.url, u.company, u.phone_verified_at";

namespace {
// SQL NULL becomes JSON null, not an empty string, so the client can tell unset fields apart.
Json nullable(const db::Row& row, std::string_view column) {
  auto value = row.optional_text(column);
  return value ? Json(*value) : Json(nullptr);
}
}  // namespace

// Leaves out is_staff and the preferences; me_json adds them for the user's own record.
Json user_json(const db::Row& row) {
  return Json{{"id", row.integer("id")},
              {"uuid", row.text("uuid")},
              {"name", row.text("name")},
              {"email", row.text("email")},
              {"phone", nullable(row, "phone")},
              {"email_verified_at", nullable(row, "email_verified_at")},
              {"status", row.text("status")},
              {"away_type", nullable(row, "away_type")},
              {"dnd", row.integer("dnd") != 0},
              {"profile_photo_path", nullable(row, "profile_photo_path")},
              {"color", nullable(row, "color")},
              {"icon_color", nullable(row, "icon_color")},
              {"letter", nullable(row, "letter")},
              {"timezone", row.text("timezone")},
              {"first_name", nullable(row, "first_name")},
              {"last_name", nullable(row, "last_name")},
              {"about", nullable(row, "about")},
              {"url", nullable(row, "url")},
              {"company", nullable(row, "company")},
              {"phone_verified_at", nullable(row, "phone_verified_at")},
              {"deleted_at", nullable(row, "deleted_at")},
              {"created_at", row.text("created_at")}};
}

Json me_json(const db::Row& row) {
  Json me = user_json(row);
  me["is_staff"] = row.integer("is_staff") != 0;
  me["preferences"] = Json{{"desktop_theme", row.text("desktop_theme")}, {"language", row.text("language")}};
  // status, away_type and dnd appear both at the top level and again under presence, with dnd
  // turned from an integer into a boolean.
  me["presence"] =
      Json{{"status", row.text("status")}, {"away_type", nullable(row, "away_type")}, {"dnd", row.integer("dnd") != 0}};
  return me;
}

std::optional<db::Row> find_user(db::Connection& db, std::int64_t id) {
  return db.query_one(std::string{"SELECT "} + kUserColumns + " FROM users u WHERE u.id = ?", {id});
}

// Only this lookup also returns password_hash, for callers that must check a password.
std::optional<db::Row> find_user_by_email(db::Connection& db, std::string_view email) {
  return db.query_one(std::string{"SELECT "} + kUserColumns + ", u.password_hash FROM users u WHERE u.email = ?",
                      {email});
}

std::string first_letter(std::string_view name) {
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // Leading spaces are skipped and the first other character decides: "  bob" gives "B", while
    // "-bob" or an empty name gives "?".
    if (c != ' ') break;
  }
  return "?";
}

std::string letter_colour(std::string_view name) {
  static constexpr std::array<const char*, 26> table{
      "#3B82F6", "#10B981", "#6366F1", "#8B5CF6", "#F59E0B", "#EC4899", "#14B8A6", "#EF4444", "#10B981",
      "#F59E0B", "#F43F5E", "#84CC16", "#06B6D4", "#D946EF", "#8B5CF6", "#0EA5E9", "#F97316", "#60A5FA",
      "#4ADE80", "#818CF8", "#A78BFA", "#FBBF24", "#F472B6", "#2DD4BF", "#FB7185", "#34D399"};
  const auto letter = first_letter(name);
  // Only letters index the 26-entry table, by position from A; a digit such as "7" or a "?" gets
  // the grey default.
  if (letter[0] >= 'A' && letter[0] <= 'Z') return table[static_cast<std::size_t>(letter[0] - 'A')];
  return "#D1D5DB";
}

std::string utc_time(std::int64_t offset_seconds) {
  // The offset is added to the current epoch seconds before formatting, so utc_time(600) is ten
  // minutes from now; the 19-character result fits the 32-byte buffer.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + offset_seconds;
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

std::int64_t create_user(db::Connection& db, const NewUser& user) {
  db.exec(
      "INSERT INTO users (uuid, name, email, phone, password_hash, email_verified_at, is_staff, letter, color, "
      "icon_color) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {crypto::uuid_v4(), user.name, user.email, user.phone, user.password_hash,
       user.email_verified ? std::optional<std::string>{utc_time()} : std::nullopt, user.staff, first_letter(user.name),
       letter_colour(user.name), "#FFFFFF"});
  // Valid only because the insert ran on this same connection just before.
  return db.last_insert_id();
}

std::string issue_code(db::Connection& db, std::int64_t user_id, std::string_view purpose, std::string code,
                       std::int64_t lifetime_seconds) {
  // Withdrawing earlier live codes first leaves the new one as the only live code of its user and
  // purpose, which check_user_code relies on when it takes the newest.
  db.exec("UPDATE one_time_codes SET used_at = ? WHERE user_id = ? AND purpose = ? AND used_at IS NULL",
          {utc_time(), user_id, purpose});
  db.exec("INSERT INTO one_time_codes (user_id, purpose, code_hash, expires_at) VALUES (?, ?, ?, ?)",
          {user_id, purpose, crypto::sha256_hex(code), utc_time(lifetime_seconds)});
  // Only the hash is stored; the plain code goes back to the caller and is not kept.
  return code;
}

CodeResult check_user_code(db::Connection& db, std::int64_t user_id, std::string_view purpose, std::string_view code) {
  auto row = db.query_one(
      "SELECT id, code_hash, expires_at, attempts FROM one_time_codes WHERE user_id = ? AND purpose = ? AND "
      "used_at IS NULL ORDER BY id DESC LIMIT 1",
      {user_id, purpose});
  // A missing code and one already at five failed attempts both read as invalid; code_id 0 means
  // there is nothing to consume.
  if (!row || row->integer("attempts") >= kMaxCodeAttempts) return {CodeCheck::invalid, 0, user_id};
  // A mismatch counts one attempt against the live code, so after five wrong guesses even the
  // right code is refused.
  if (!crypto::constant_time_equal(crypto::sha256_hex(code), row->text("code_hash"))) {
    db.exec("UPDATE one_time_codes SET attempts = attempts + 1 WHERE id = ?", {row->integer("id")});
    return {CodeCheck::invalid, 0, user_id};
  }
  // Expiry is checked only after a match, so a wrong guess at an expired code still reads as
  // invalid.
  if (row->text("expires_at") <= utc_time()) return {CodeCheck::expired, row->integer("id"), user_id};
  return {CodeCheck::ok, row->integer("id"), user_id};
}

CodeResult find_code(db::Connection& db, std::string_view purpose, std::string_view code) {
  auto row = db.query_one(
      "SELECT id, user_id, expires_at, attempts FROM one_time_codes WHERE purpose = ? AND code_hash = ? AND "
      "used_at IS NULL",
      {purpose, crypto::sha256_hex(code)});
  // Looked up by hash with no user; an unknown code matches no row, so it counts no attempt and
  // returns the default: invalid with both ids 0.
  if (!row || row->integer("attempts") >= kMaxCodeAttempts) return {};
  if (row->text("expires_at") <= utc_time()) return {CodeCheck::expired, row->integer("id"), row->integer("user_id")};
  return {CodeCheck::ok, row->integer("id"), row->integer("user_id")};
}

void consume_code(db::Connection& db, std::int64_t code_id) {
  db.exec("UPDATE one_time_codes SET used_at = ? WHERE id = ?", {utc_time(), code_id});
}

void send_mail(db::Connection& db, std::string_view email, std::string_view purpose, std::string_view code,
               std::string_view link) {
  // An empty code or link is stored as NULL, so an outbox row shows which of the two a message
  // carried.
  db.exec("INSERT INTO dev_outbox (email, purpose, code, link) VALUES (?, ?, ?, ?)",
          {email, purpose, code.empty() ? std::optional<std::string>{} : std::optional<std::string>{std::string{code}},
           link.empty() ? std::optional<std::string>{} : std::optional<std::string>{std::string{link}}});
}

}  // namespace kvor::auth
