#pragma once
// People and the secrets around them: user records, one-time codes and the development
// outbox. Everything here runs inside a caller's database lock; nothing hashes a password
// (that is slow and done outside the lock by the callers).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "http/types.hpp"

namespace kvor::auth {

using http::Json;

/// The columns user_json() reads, for "SELECT <kUserColumns> FROM users u ...".
extern const char* const kUserColumns;

/// The user record the client reads.
Json user_json(const db::Row& row);
/// The same plus nested "preferences" and "presence" (GET /auth/me).
Json me_json(const db::Row& row);

std::optional<db::Row> find_user(db::Connection& db, std::int64_t id);
std::optional<db::Row> find_user_by_email(db::Connection& db, std::string_view email);

struct NewUser {
  std::string name;
  std::string email;
  std::optional<std::string> phone;
  std::string password_hash;
  bool email_verified = false;
  bool staff = false;
};
/// Inserts a user; throws db::Error (constraint) when the e-mail is taken.
std::int64_t create_user(db::Connection& db, const NewUser& user);

/// The avatar colour for a name's first letter.
std::string letter_colour(std::string_view name);
/// The upper-cased first character of a name (ASCII letters and digits; else "?").
std::string first_letter(std::string_view name);

/// "yyyy-MM-dd HH:mm:ss" in UTC, offset by the given seconds.
std::string utc_time(std::int64_t offset_seconds = 0);

// ---- one-time codes ----------------------------------------------------------------

namespace purpose {
inline constexpr std::string_view verify_email = "verify_email";    // 6 digits, typed in the app
inline constexpr std::string_view exchange = "exchange";            // link token, signs the link's owner in
inline constexpr std::string_view reset = "reset";                  // 6 characters, typed
inline constexpr std::string_view reset_link = "reset_link";        // link token
inline constexpr std::string_view recovery = "recovery";            // 6 digits, typed
inline constexpr std::string_view recovery_link = "recovery_link";  // link token with the user's uuid
}  // namespace purpose

inline constexpr int kMaxCodeAttempts = 5;

/// Stores the hash of a fresh code and returns the code; earlier live codes of the same
/// user and purpose are withdrawn.
std::string issue_code(db::Connection& db, std::int64_t user_id, std::string_view purpose, std::string code,
                       std::int64_t lifetime_seconds);

enum class CodeCheck { ok, invalid, expired };
struct CodeResult {
  CodeCheck check = CodeCheck::invalid;
  std::int64_t code_id = 0;
  std::int64_t user_id = 0;
};

/// Checks the typed code against the user's live code of that purpose. A wrong code counts
/// an attempt; after kMaxCodeAttempts the code is dead. Does not consume on success.
CodeResult check_user_code(db::Connection& db, std::int64_t user_id, std::string_view purpose, std::string_view code);

/// Finds a code by its value alone (link tokens, reset codes). Expired → expired.
CodeResult find_code(db::Connection& db, std::string_view purpose, std::string_view code);

void consume_code(db::Connection& db, std::int64_t code_id);

/// What would be e-mailed goes to the development outbox table (never to the log).
void send_mail(db::Connection& db, std::string_view email, std::string_view purpose, std::string_view code,
               std::string_view link);

}  // namespace kvor::auth
