/*
 * Registers the profile HTTP routes: the caller's own profile fields, the avatar colour per
 * enterprise, and the two-step change of e-mail or phone. It also registers the avatar, account,
 * e-mail preference and referral routes of the sibling modules. Each route first resolves the
 * signed-in user with require_user, checks its body with Fields, and runs its database work
 * through ctx.db.with. A new contact is written to pending_contacts with a one-time code by
 * verify-request and copied into users only by verify-confirm, so the two must be called in that
 * order for the same user and kind. known_time_zone and hex_colour are the pure checks the routes
 * use for the zone and colour fields.
 */
#include "modules/profile/profile.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"
#include "http/input.hpp"
#include "modules/auth/auth.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/profile/account.hpp"
#include "modules/profile/avatar.hpp"
#include "modules/profile/email_preferences.hpp"
#include "modules/profile/referrals.hpp"

namespace kvor::modules::profile {

// The account store; the auth module of the routes is named in full where it is used.
namespace auth = kvor::auth;

using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// Zone names are appended to this directory to open their file, which is why known_time_zone
// limits the name's characters before reading anything.
constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";

std::string now_text() {
  return auth::utc_time();
}


// Lifetime of a contact-change code in seconds: 15 × 60 = 900, fifteen minutes.
constexpr std::int64_t kContactCodeSeconds = 15 * 60;

// One contact route family. kind names both the users column and the path segment, purpose tags
// the issued code, and verified_column is the users column set once the contact is proven. Both
// instances are constexpr with static storage, so the routes capture pointers to them and compare
// those pointers.
struct ContactKind {
  std::string_view kind;     // "email" or "phone"
  std::string_view purpose;  // the code's purpose
  const char* verified_column;
};
constexpr ContactKind kEmail{"email", "change_email", "email_verified_at"};
constexpr ContactKind kPhone{"phone", "change_phone", "phone_verified_at"};

/// "an***@example.com" / "*******5678": enough for the user to recognise the destination.
std::string masked(const ContactKind& kind, const std::string& target) {
  if (kind.kind == "email") {
    const auto at = target.find('@');
    const auto keep = std::min<std::size_t>(2, at);
    return target.substr(0, keep) + "***" + target.substr(at);
  }
  // A phone keeps only its last four characters. "+5511988887777" has 14 characters, so it becomes
  // 10 stars followed by "7777"; a value of four or fewer characters is shown whole.
  if (target.size() <= 4) return target;
  return std::string(target.size() - 4, '*') + target.substr(target.size() - 4);
}

// Keeps only the ASCII digits, casting to unsigned char first so negative chars are valid for
// isdigit: "+55 (11) 98888-7777" → "5511988887777".
std::string digits_of(std::string_view phone) {
  std::string out;
  for (const char ch : phone)
    if (std::isdigit(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

/// Whether two values name the same contact: e-mails case aside, phones by their digits.
bool same_contact(const ContactKind& kind, std::string_view stored, std::string_view typed) {
  // Phones compare by their digits alone, so "+55 11 9…" and "55119…" match. E-mails compare whole
  // after lower-casing, so a change of case is not a new address.
  if (kind.kind == "phone") return digits_of(stored) == digits_of(typed);
  auto lower = [](std::string_view text) {
    std::string out{text};
    for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  return lower(stored) == lower(typed);
}

// Throws a 422 whose field errors name "code" and whose body carries the message under "error",
// which is the key the contact tests read.
[[noreturn]] void refuse_code(std::string message) {
  throw http::HttpError{Status::unprocessable_entity, message, Json{{"code", {message}}}, "invalid_code",
                        Json{{"error", message}}};
}
}  // namespace

// Refuses empty names and names over 64 characters, and accepts "UTC" without touching the disk.
// Every other name is walked segment by segment before any file is opened.
bool known_time_zone(std::string_view zone) {
  if (zone.empty() || zone.size() > 64) return false;
  if (zone == "UTC") return true;
  int slashes = 0;
  bool segment_start = true;
  for (const char ch : zone) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '/') {
      // A '/' at the start or right after another '/' is refused, and so is a third '/'.
      // "America/Argentina/Salta" passes with two; "a/b/c/d" fails at the third.
      if (segment_start || ++slashes > 2) return false;
      segment_start = true;
      continue;
    }
    // a segment starts with a letter: no "..", no hidden files, no absolute paths
    if (segment_start && !std::isalpha(c)) return false;
    if (!std::isalnum(c) && ch != '_' && ch != '-' && ch != '+') return false;
    segment_start = false;
  }
  // A trailing '/' leaves segment_start set, so "America/" and "America/Sao_Paulo/" are refused
  // here.
  if (segment_start) return false;
  // A zone file of the database starts with the "TZif" magic; the folder also holds
  // tables (zone.tab, iso3166.tab) that are not zones.
  std::ifstream file(std::string{kZoneDirectory} + std::string{zone}, std::ios::binary);
  char magic[4] = {};
  // A file that cannot be opened, or is shorter than four bytes, makes read fail, so the result is
  // false.
  return file.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

// The length is checked before front(), so an empty string returns false without reading a
// character. "#12345" (6 characters) fails on length, and "#ggg" fails the hex test.
bool hex_colour(std::string_view colour) {
  if (colour.size() != 4 && colour.size() != 7) return false;
  if (colour.front() != '#') return false;
  return std::all_of(colour.begin() + 1, colour.end(), [](unsigned char c) { return std::isxdigit(c); });
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  register_avatar_routes(router, ctx);
  register_account_routes(router, ctx);
  register_email_preference_routes(router, ctx);
  register_referral_routes(router, ctx);

  // Only the caller's own record; the e-mail and phone change through their own proofs.
  router.add(Verb::put, "/api/user/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // The path id must equal the caller's own id as text, so a user can only edit their own
    // record.
    if (c.param("id") != std::to_string(user.id)) http::fail(Status::forbidden, "Acesso negado.");
    const Json body = http::json_body(c);
    Fields fields(body);
    // name is required and at most 255 characters; the other fields are optional with their own
    // caps. Fields collects errors until check(), so all bad fields are reported in one reply.
    const auto name = fields.text("name", true, 255);
    const auto first_name = fields.text("first_name", false, 100);
    const auto last_name = fields.text("last_name", false, 100);
    const auto about = fields.text("about", false, 2000);
    const auto url = fields.text("url", false, 2048);
    const auto company = fields.text("company", false, 255);
    // zone_given is read from the raw body. An absent or null timezone therefore leaves the stored
    // zone untouched through the CASE in the UPDATE below.
    const bool zone_given = body.contains("timezone") && !body["timezone"].is_null();
    const auto timezone = fields.text("timezone", false, 64);
    // The zone file is looked up only when a zone was given and Fields found no error of its own
    // for it, so a zone over 64 characters is never opened.
    if (zone_given && !fields.has("timezone") && !known_time_zone(timezone))
      fields.add("timezone", "Fuso horário desconhecido.");
    // Throws on any collected error before the database is touched, so a refused body stores
    // nothing.
    fields.check();
    auto row = ctx.db.with([&](db::Connection& db) {
      // Empty optional fields are stored as NULL, so "company": "" reads back as null.
      auto optional = [](const std::string& value) -> std::optional<std::string> {
        if (value.empty()) return std::nullopt;
        return value;
      };
      db.exec(
          "UPDATE users SET name = ?, first_name = ?, last_name = ?, about = ?, url = ?, company = ?, "
          "timezone = CASE WHEN ? THEN ? ELSE timezone END, updated_at = ? WHERE id = ?",
          {name, optional(first_name), optional(last_name), optional(about), optional(url), optional(company),
           static_cast<std::int64_t>(zone_given), timezone, now_text(), user.id});
      // Re-reads the row after the update, so the reply shows the values as stored.
      return *auth::find_user(db, user.id);
    });
    return http::json_response(c.request, Status::ok,
                               Json{{"message", "Perfil atualizado."}, {"user", auth::user_json(row)}});
  });

  // The avatar colour in one enterprise the caller belongs to.
  router.add(Verb::put, "/api/user-icon-color/:enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto colour = fields.text("color", true, 7);
    // The colour error is added only when Fields reported none for "color", so an empty or
    // over-long value gets a single message.
    if (!fields.has("color") && !hex_colour(colour)) fields.add("color", "Cor inválida.");
    fields.check();
    std::int64_t enterprise_id = 0;
    const auto param = c.param("enterprise");
    // The id must be 1 to 18 ASCII digits, so stoll can neither throw nor overflow an int64.
    // Anything else, such as "abc", gets 404 before the database is touched.
    if (param.empty() || param.size() > 18 || !std::all_of(param.begin(), param.end(), ::isdigit))
      http::fail(Status::not_found, "Empresa não encontrada.");
    enterprise_id = std::stoll(std::string{param});
    ctx.db.with([&](db::Connection& db) {
      // Membership is checked inside the same database call as the write, and a non-member gets
      // 403.
      if (!enterprises::role_in(db, user.id, enterprise_id)) http::fail(Status::forbidden, "Acesso negado.");
      // The upsert keeps one colour row per user and enterprise; a second save replaces the
      // colour.
      db.exec(
          "INSERT INTO user_icon_colors (user_id, enterprise_id, color) VALUES (?, ?, ?) "
          "ON CONFLICT (user_id, enterprise_id) DO UPDATE SET color = excluded.color",
          {user.id, enterprise_id, colour});
    });
    return http::json_response(c.request, Status::ok, Json{{"color_icon_enterprise", {{"color", colour}}}});
  });

  router.add(Verb::get, "/api/user-icon-color/:enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto param = c.param("enterprise");
    if (param.empty() || param.size() > 18 || !std::all_of(param.begin(), param.end(), ::isdigit))
      http::fail(Status::not_found, "Empresa não encontrada.");
    const std::int64_t enterprise_id = std::stoll(std::string{param});
    auto colour = ctx.db.with([&](db::Connection& db) -> Json {
      if (!enterprises::role_in(db, user.id, enterprise_id)) http::fail(Status::forbidden, "Acesso negado.");
      auto row = db.query_one("SELECT color FROM user_icon_colors WHERE user_id = ? AND enterprise_id = ?",
                              {user.id, enterprise_id});
      // With no row yet the colour is null rather than an error.
      return row ? Json(row->text("color")) : Json(nullptr);
    });
    return http::json_response(c.request, Status::ok, Json{{"color_icon_enterprise", {{"color", colour}}}});
  });
  // A new e-mail or phone is proven by a 6-digit code sent to it (the development outbox
  // stands in for the mail and SMS services); the code never travels back to the client.
  // The stored contact changes only when the code is confirmed.
  for (const auto* kind : {&kEmail, &kPhone}) {
    const auto base = "/api/user/" + std::string{kind->kind};
    router.add(Verb::post, base + "/verify-request", [&ctx, kind](Context& c) -> http::Reply {
      const auto user = auth::require_user(ctx, c);
      const Json body = http::json_body(c);
      Fields fields(body);
      const std::string field{kind->kind};
      // Length caps are 254 for an e-mail and 32 for a phone as typed.
      auto target = fields.text(field, true, kind == &kEmail ? 254 : 32);
      if (!fields.has(field)) {
        if (kind == &kEmail && !http::plausible_email(target)) fields.add(field, "Informe um e-mail válido.");
        if (kind == &kPhone) {
          const auto digits = digits_of(target);
          // A phone may hold only '+', digits, spaces, parentheses and '-', and needs 8 to 15
          // digits. It is then kept as '+' plus its digits: "+55 (11) 98888-7777" →
          // "+5511988887777".
          if (target.find_first_not_of("+0123456789 ()-") != std::string::npos || digits.size() < 8 ||
              digits.size() > 15)
            fields.add(field, "Informe um telefone válido.");
          else
            target = "+" + digits;
        }
      }
      const auto password = fields.text("password", false, 1024);
      fields.check();
      // The rest runs as an http::Deferred reply, which captures the checked user, target and
      // password by value and answers through its own context.
      return http::Deferred{[&ctx, kind, user, target, password](Context& later) {
      // Moving a proven contact elsewhere needs the current password as well: the code only
      // proves the new address, and a stolen token must not move the account to its thief.
      const auto stored = ctx.db.with([&](db::Connection& db) {
        return db.query_one(std::string{"SELECT "} + std::string{kind->kind} + " AS value, " + kind->verified_column +
                                " AS proven FROM users WHERE id = ?",
                            {user.id});
      });
      // proven needs a row with its verified column set. elsewhere holds when there is no row, no
      // current value, or a value that differs from the target under same_contact. A first
      // contact, or a repeat request for the current one, therefore needs no password.
      const bool proven = stored && !stored->is_null("proven");
      const bool elsewhere = !stored || stored->is_null("value") || !same_contact(*kind, stored->text("value"), target);
      if (proven && elsewhere)
        kvor::modules::auth::require_current_password(ctx, later, user, password,
                                                kind == &kEmail ? "o e-mail" : "o telefone");
      // The uniqueness check, the pending upsert, the code issue and the mail all run in one
      // transaction.
      ctx.db.with([&](db::Connection& db) {
        db.transaction([&] {
          if (kind == &kEmail)
            if (auto other = auth::find_user_by_email(db, target); other && other->integer("id") != user.id)
              http::fail_validation(Json{{"email", {"Este e-mail já está em uso."}}});
          // There is one pending row per user and kind, so a new request replaces the earlier
          // target and its created_at.
          db.exec(
              "INSERT INTO pending_contacts (user_id, kind, target) VALUES (?, ?, ?) "
              "ON CONFLICT (user_id, kind) DO UPDATE SET target = excluded.target, created_at = excluded.created_at",
              {user.id, kind->kind, target});
          const auto code =
              auth::issue_code(db, user.id, kind->purpose, crypto::random_digits(6), kContactCodeSeconds);
          // The code is sent only to the new target; the reply carries just the masked target.
          auth::send_mail(db, target, kind->purpose, code, "");
        });
      });
      return http::json_response(later.request, Status::ok, Json{{"target", masked(*kind, target)}});
      }};
    });

    router.add(Verb::post, base + "/verify-confirm", [&ctx, kind](Context& c) {
      const auto user = auth::require_user(ctx, c);
      const Json body = http::json_body(c);
      Fields fields(body);
      const auto code = fields.text("code", true, 6);
      fields.check();
      // A wrong code counts against the code (five and it is dead), so the check runs outside
      // any transaction a refusal would roll back.
      enum class Outcome { none, expired, invalid, taken, done };
      // Each outcome is worked out inside the database call and turned into an HTTP error only
      // after that call returns.
      auto [outcome, row] = ctx.db.with([&](db::Connection& db) -> std::pair<Outcome, std::optional<db::Row>> {
        auto pending =
            db.query_one("SELECT target FROM pending_contacts WHERE user_id = ? AND kind = ?", {user.id, kind->kind});
        // With no pending request for this user and kind the outcome is none, so a code is never
        // checked against another user's request.
        if (!pending) return {Outcome::none, std::nullopt};
        const auto result = auth::check_user_code(db, user.id, kind->purpose, code);
        if (result.check == auth::CodeCheck::expired) return {Outcome::expired, std::nullopt};
        // Any check result other than ok or expired counts as invalid.
        if (result.check != auth::CodeCheck::ok) return {Outcome::invalid, std::nullopt};
        const auto target = pending->text("target");
        // The e-mail is checked again at confirm time because another account may have taken it
        // after the request.
        return db.transaction([&]() -> std::pair<Outcome, std::optional<db::Row>> {
          if (kind == &kEmail)
            if (auto other = auth::find_user_by_email(db, target); other && other->integer("id") != user.id)
              return {Outcome::taken, std::nullopt};
          // The code is consumed in the same transaction as the write, so the next confirm with it
          // fails.
          auth::consume_code(db, result.code_id);
          db.exec(std::string{"UPDATE users SET "} + std::string{kind->kind} + " = ?, " + kind->verified_column +
                      " = ?, updated_at = ? WHERE id = ?",
                  {target, now_text(), now_text(), user.id});
          // Deleting the pending row makes a second confirm end in the none outcome.
          db.exec("DELETE FROM pending_contacts WHERE user_id = ? AND kind = ?", {user.id, kind->kind});
          return {Outcome::done, auth::find_user(db, user.id)};
        });
      });
      if (outcome == Outcome::none) refuse_code("Nenhuma validação pendente. Peça um novo código.");
      if (outcome == Outcome::expired) refuse_code("Código expirado. Peça um novo código.");
      if (outcome == Outcome::invalid) refuse_code("Código inválido. Verifique e tente novamente.");
      // A taken address is reported as a field error on "email", the same shape as at request
      // time.
      if (outcome == Outcome::taken) http::fail_validation(Json{{"email", {"Este e-mail já está em uso."}}});
      return http::json_response(c.request, Status::ok, Json{{"user", auth::user_json(*row)}});
    });
  }
}

}  // namespace kvor::modules::profile
