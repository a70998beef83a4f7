/*
 * Registers the account routes on a router: sign-in, sign-up, e-mail verification, profile changes
 * guarded by the current password, password reset, recovery of deleted accounts, invitations and
 * staff sign-in. Routes that hash or verify passwords check their input at once and return a
 * Deferred that does the slow work later. One Guards of throttles is made per register_routes
 * call, captured by the routes that need it and published by server context so
 * require_current_password can reach it from other modules. Codes are issued as a typed code plus
 * a long link token and spent in the same transaction as the change they allow.
 */
#include "modules/auth/auth.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "auth/throttle.hpp"
#include "crypto/crypto.hpp"
#include "http/input.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/profile/referrals.hpp"

namespace kvor::modules::auth {

using namespace kvor::auth;
using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// Code lifetimes handed to issue_code are in seconds, so 30 * kMinute is 1800.
constexpr std::int64_t kMinute = 60;
// The window after deleted_at during which sign-in reports a recoverable account and the recovery
// routes accept codes.
constexpr std::int64_t kRecoveryDays = 30;
// The characters of the six-character typed reset codes; find_reset upper-cases a typed code
// before looking it up, so it must match this set's letter case.
constexpr const char* kResetAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string web_origin(const app::ServerContext& ctx) {
  // Links put in mails point at this server's own configured host and port over plain http.
  return "http://" + ctx.options.host + ":" + std::to_string(ctx.options.port);
}

/// Comparing against a real hash when the e-mail is unknown keeps both answers equally slow.
const std::string& decoy_hash(const crypto::PasswordCost& cost) {
  static std::once_flag once;
  static std::string hash;
  // call_once computes the decoy once per process, at the first sign-in for an unknown e-mail,
  // with that call's cost; later calls return the same hash whatever cost they pass.
  std::call_once(once, [&] { hash = crypto::hash_password(crypto::random_hex(16), cost); });
  return hash;
}

Json session_record(db::Connection& db, std::int64_t user_id, const std::string& token) {
  // Fails with 401 when the user row is gone. The role comes from the user's suggested enterprise
  // and stays "member" when there is none or no role is found there; permissions are always an
  // empty array.
  auto user = find_user(db, user_id);
  if (!user) http::fail(Status::unauthorized, "Não autenticado.");
  Json role_name = "member";
  if (auto enterprise = enterprises::suggested_enterprise(db, user_id))
    if (auto role = enterprises::role_in(db, user_id, enterprise->integer("id"))) role_name = *role;
  return Json{{"token", token},
              {"user", user_json(*user)},
              {"role", {{"name", role_name}}},
              {"permissions", Json::array()},
              {"preferences", {{"desktop_theme", user->text("desktop_theme")}, {"language", user->text("language")}}}};
}

/// Issues a verification code and link and puts both in the outbox.
void send_verification(db::Connection& db, const app::ServerContext& ctx, std::int64_t user_id,
                       const std::string& email) {
  // Both secrets live 30 minutes. The link carries an exchange token, so following it goes through
  // /api/auth/exchange-code, which signs the user in and marks the address verified.
  const auto code = issue_code(db, user_id, purpose::verify_email, crypto::random_digits(6), 30 * kMinute);
  const auto link_token = issue_code(db, user_id, purpose::exchange, crypto::random_hex(32), 30 * kMinute);
  send_mail(db, email, purpose::verify_email, code, web_origin(ctx) + "/email-verified?token=" + link_token);
}

struct Invitation {
  std::int64_t id;
  std::int64_t enterprise_id;
  std::string email;
  std::string role;
};

std::optional<Invitation> pending_invitation(db::Connection& db, std::string_view uuid) {
  // A value that is not a uuid returns nothing without a query; non-pending invitations and those
  // of deleted enterprises are not found either.
  if (!crypto::is_uuid(uuid)) return std::nullopt;
  auto row = db.query_one(
      "SELECT i.id, i.enterprise_id, i.email, i.role FROM invitations i JOIN enterprises e ON e.id = i.enterprise_id "
      "WHERE i.uuid = ? AND i.status = 'pending' AND e.deleted_at IS NULL",
      {std::string{uuid}});
  if (!row) return std::nullopt;
  return Invitation{row->integer("id"), row->integer("enterprise_id"), row->text("email"), row->text("role")};
}

bool same_email(std::string_view a, std::string_view b) {
  // A byte-wise ASCII case-insensitive comparison; lengths must match exactly, so surrounding
  // spaces make two addresses differ.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

/// Joins the user to the invitation's enterprise; returns the enterprise record.
Json accept_invitation(db::Connection& db, const Invitation& invitation, std::int64_t user_id) {
  // Every caller runs this inside its own transaction, so the membership, the invitation's status
  // and the user's current enterprise change together or not at all.
  enterprises::add_member(db, invitation.enterprise_id, user_id, invitation.role);
  db.exec("UPDATE invitations SET status = 'accepted', accepted_by = ?, accepted_at = ? WHERE id = ?",
          {user_id, utc_time(), invitation.id});
  db.exec("UPDATE users SET last_enterprise_id = ?, current_enterprise_id = ? WHERE id = ?",
          {invitation.enterprise_id, invitation.enterprise_id, user_id});
  auto row =
      db.query_one(std::string{"SELECT "} + enterprises::kEnterpriseColumns + " FROM enterprises e WHERE e.id = ?",
                   {invitation.enterprise_id});
  return enterprises::enterprise_json(*row);
}

/// An invitation the caller may accept: pending, for the caller's own verified e-mail.
Invitation invitation_for(db::Connection& db, const CurrentUser& user, std::string_view uuid) {
  // Refusals come in this order: malformed uuid 422, unknown or used invitation 404, invitation
  // for another address 403 with code invite_wrong_account, unverified caller 403.
  if (!crypto::is_uuid(uuid))
    throw http::HttpError{Status::unprocessable_entity, "Convite inválido.",
                          Json{{"uuid", {"Identificador inválido."}}}, "invalid_uuid"};
  auto invitation = pending_invitation(db, uuid);
  if (!invitation) http::fail(Status::not_found, "Convite não encontrado ou já utilizado.");
  if (!same_email(invitation->email, user.email))
    http::fail(Status::forbidden, "Este convite foi enviado para outro e-mail.",
               Json{{"code", "invite_wrong_account"}});
  if (!user.email_verified) http::fail(Status::forbidden, "Confirme seu e-mail antes de aceitar o convite.");
  return *invitation;
}

std::int64_t days_left(const std::string& deleted_at) {
  // Both are "yyyy-MM-dd HH:mm:ss" in UTC; count whole days until deleted_at + 30 days.
  for (std::int64_t day = kRecoveryDays; day >= 0; --day)
    if (utc_time(-(kRecoveryDays - day) * 86400) <= deleted_at) return day;
  return 0;
}

bool recoverable(const std::string& deleted_at) {
  // True while deleted_at is later than now minus 30 days, by plain string comparison of the
  // fixed-width timestamps.
  return deleted_at > utc_time(-kRecoveryDays * 86400);
}

using namespace std::chrono_literals;

/// The delays in front of guessable secrets, shared by every route of this module.
struct Guards {
  // Both sign-in throttles are shared by the user and staff sign-in routes and by
  // require_password, so wrong passwords on any of them delay the others for that e-mail and
  // address.
  Throttle sign_in_account{{5, 1s, 15min}};   // wrong passwords of one e-mail
  Throttle sign_in_address{{20, 1s, 15min}};  // wrong passwords from one address
  Throttle reset_account{{3, 30s, 1h}};       // reset requests for one e-mail
  Throttle reset_address{{10, 5s, 1h}};       // reset requests from one address
  Throttle code_address{{10, 1s, 15min}};     // wrong reset codes from one address
};

std::string account_key(std::string_view email) {
  // Lower-casing makes "Ana@x" and "ana@x" one throttle key, matching the case-insensitive e-mail
  // comparisons elsewhere.
  std::string key{email};
  for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return key;
}

/// 429 with Retry-After when any of the waits is running.
std::optional<http::Response> too_many(const http::Request& req, std::initializer_list<std::int64_t> waits) {
  // The longest wait decides: waits {0, 12} give a 429 saying 12 seconds, with Retry-After: 12 and
  // retry_after in the body; all waits at 0 or below let the request through.
  const auto wait = std::max(waits);
  if (wait <= 0) return std::nullopt;
  const std::string message = "Muitas tentativas. Tente novamente em " + std::to_string(wait) + " segundos.";
  auto res = http::error_response(req, Status::too_many_requests, message, Json::object(), "too_many_attempts",
                                  Json{{"error", message}, {"retry_after", wait}});
  res.set(http::bhttp::field::retry_after, std::to_string(wait));
  return res;
}

/// A user session that lives for the configured time, pushed further by each use.
std::string new_session(db::Connection& db, const app::ServerContext& ctx, const Context& c, std::int64_t user_id) {
  // The expiry is now plus the configured lifetime in seconds; the client's platform and version
  // headers are stored with the session.
  return issue_session(db, user_id, "user", http::header(c.request, "X-App-Platform"),
                       http::header(c.request, "X-App-Version"), utc_time(ctx.options.session_lifetime.count()));
}

/// Checks the caller's current password (on a worker: hashing is slow), throttled like a
/// sign-in; 422 on the field "password" when missing or wrong.
void require_password(app::ServerContext& ctx, Guards& guards, const Context& c, const CurrentUser& user,
                      const std::string& password, std::string_view what) {
  const std::string missing = "Informe sua senha atual para alterar " + std::string{what} + ".";
  // An empty password is refused before any throttle or hashing, with code password_required on
  // the "password" field.
  if (password.empty())
    throw http::HttpError{Status::unprocessable_entity, missing, Json{{"password", {missing}}}, "password_required",
                          Json{{"error", missing}}};
  const auto key = account_key(user.email);
  // The throttles are checked before the hash is read so a throttled caller costs no verification;
  // this refusal carries no Retry-After or seconds.
  if (guards.sign_in_account.wait(key) > 0 || guards.sign_in_address.wait(c.peer) > 0) {
    const std::string later = "Muitas tentativas. Tente novamente mais tarde.";
    throw http::HttpError{Status::too_many_requests, later, Json::object(), "too_many_attempts",
                          Json{{"error", later}}};
  }
  auto row = ctx.db.with(
      [&](db::Connection& db) { return db.query_one("SELECT password_hash FROM users WHERE id = ?", {user.id}); });
  // A missing user row counts as a wrong password; each wrong one is recorded against both the
  // account key and the peer address. A right one clears nothing.
  if (!row || !crypto::verify_password(password, row->text("password_hash"))) {
    guards.sign_in_account.fail(key);
    guards.sign_in_address.fail(c.peer);
    const std::string wrong = "Senha atual incorreta.";
    throw http::HttpError{Status::unprocessable_entity, wrong, Json{{"password", {wrong}}}, "wrong_password",
                          Json{{"error", wrong}}};
  }
}

}  // namespace

namespace {
// Declared here so register_routes can call it; it is defined after all other routes.
void register_admin_routes(http::Router& router, app::ServerContext& ctx, const std::shared_ptr<Guards>& guards);
}  // namespace

// An empty result means the password is acceptable. Lengths count bytes, so multi-byte characters
// count more than once; "abcdefgh" passes the length checks but fails for lacking a digit.
std::string password_problem(std::string_view password) {
  if (password.size() < 8) return "A senha deve ter pelo menos 8 caracteres.";
  if (password.size() > 128) return "A senha deve ter no máximo 128 caracteres.";
  const bool letter =
      std::any_of(password.begin(), password.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  const bool digit =
      std::any_of(password.begin(), password.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  if (!letter || !digit) return "A senha deve conter letras e números.";
  return {};
}

namespace {
// Each server's sign-in delays, found by its context, for the checks other modules ask for.
std::mutex guards_mutex;
// weak_ptr keeps this map from holding the Guards alive: an entry expires once every route lambda
// holding its shared_ptr is gone, and expired entries are pruned at the next registration.
std::map<const app::ServerContext*, std::weak_ptr<Guards>> guards_by_server;
}  // namespace

void require_current_password(app::ServerContext& ctx, const Context& c, const CurrentUser& user,
                              const std::string& password, std::string_view what) {
  std::shared_ptr<Guards> guards;
  {
    std::lock_guard lock(guards_mutex);
    // The lock covers only the lookup; the slow password check below runs after it is released.
    if (auto found = guards_by_server.find(&ctx); found != guards_by_server.end()) guards = found->second.lock();
  }
  // Calling this for a context whose register_routes never ran, or whose routes are gone, is a
  // programming error and throws.
  if (!guards) throw std::logic_error("the auth routes are not registered on this server");
  require_password(ctx, *guards, c, user, password, what);
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  auto guards = std::make_shared<Guards>();
  {
    std::lock_guard lock(guards_mutex);
    std::erase_if(guards_by_server, [](const auto& entry) { return entry.second.expired(); });
    // Registering again for the same context replaces the earlier Guards.
    guards_by_server[&ctx] = guards;
  }
  register_admin_routes(router, ctx, guards);

  // ---- sign-in ------------------------------------------------------------------------
  // Checked on a worker: the password hash is slow on purpose. Wrong passwords slow down
  // further tries of that e-mail and of that address.
  router.add(Verb::post, "/api/auth", [&ctx, guards](Context& c) -> http::Reply {
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto email = fields.text("email", true, 254);
    const auto password = fields.text("password", true, 1024);
    const auto invite = fields.text("invite", false, 64);
    fields.check();
    // The throttles are consulted before the Deferred is returned, so a throttled caller never
    // reaches the slow verification.
    if (auto refused = too_many(
            c.request, {guards->sign_in_account.wait(account_key(email)), guards->sign_in_address.wait(c.peer)}))
      return std::move(*refused);
    // Strings and guards are copied into the Deferred; ctx is captured by reference and must
    // outlive the request.
    return http::Deferred{[&ctx, guards, email, password, invite](Context& later) {
      auto row = ctx.db.with([&](db::Connection& db) { return find_user_by_email(db, email); });
      const bool matches =
          crypto::verify_password(password, row ? row->text("password_hash") : decoy_hash(ctx.options.password_cost));
      if (!row || !matches) {
        guards->sign_in_account.fail(account_key(email));
        guards->sign_in_address.fail(later.peer);
        http::fail(Status::unauthorized, "E-mail ou senha incorretos.");
      }
      // A right password clears only the account's delay; the address keeps its count of earlier
      // failures.
      guards->sign_in_account.clear(account_key(email));
      // A deleted account with the right password past the window gets the same 401 as a wrong
      // password; within it, 403 with can_recover and days_left, and no session is issued.
      if (auto deleted = row->optional_text("deleted_at")) {
        if (!recoverable(*deleted)) http::fail(Status::unauthorized, "E-mail ou senha incorretos.");
        const auto left = days_left(*deleted);
        const std::string message =
            "Sua conta está em exclusão. Você ainda pode recuperá-la por " + std::to_string(left) + " dias.";
        http::fail(Status::forbidden, message,
                   Json{{"can_recover", true}, {"error", message}, {"deleted_at", *deleted}, {"days_left", left}});
      }
      const auto user_id = row->integer("id");
      return ctx.db.with([&](db::Connection& db) {
        return db.transaction([&] {
          const auto token = new_session(db, ctx, later, user_id);
          Json record = session_record(db, user_id, token);
          record["invite_accepted"] = false;
          // An invite joins the enterprise only when it is pending, addressed to this e-mail and
          // the account is verified; otherwise sign-in still succeeds with invite_accepted false.
          if (!invite.empty()) {
            auto invitation = pending_invitation(db, invite);
            if (invitation && same_email(invitation->email, row->text("email")) && !row->is_null("email_verified_at")) {
              record["invited_enterprise"] = accept_invitation(db, *invitation, user_id);
              record["invite_accepted"] = true;
            }
          }
          return http::json_response(later.request, Status::ok, record);
        });
      });
    }};
  });

  router.add(Verb::post, "/api/auth/exchange-code", [&ctx](Context& c) {
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto code = fields.text("code", true, 128);
    fields.check();
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // Expired links answer 410 and any other failed check 401; a valid one is spent before the
        // user is signed in.
        auto found = find_code(db, purpose::exchange, code);
        if (found.check == CodeCheck::expired) http::fail(Status::gone, "Link expirado.");
        if (found.check != CodeCheck::ok) http::fail(Status::unauthorized, "Link inválido.");
        consume_code(db, found.code_id);
        // The link was e-mailed to the address, so following it also verifies it.
        db.exec(
            "UPDATE users SET email_verified_at = COALESCE(email_verified_at, ?) WHERE id = ? AND deleted_at IS NULL",
            {utc_time(), found.user_id});
        if (!find_user(db, found.user_id)->is_null("deleted_at")) http::fail(Status::unauthorized, "Link inválido.");
        const auto token = new_session(db, ctx, c, found.user_id);
        return http::json_response(c.request, Status::ok, session_record(db, found.user_id, token));
      });
    });
  });

  router.add(Verb::get, "/api/auth/me", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    auto row = ctx.db.with([&](db::Connection& db) { return find_user(db, user.id); });
    return http::json_response(c.request, Status::ok, me_json(*row));
  });

  // Ends the session of the token presented; the token is refused from then on.
  router.add(Verb::post, "/api/auth/logout", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    // Only this token's session is revoked; the user's other sessions stay valid.
    ctx.db.with([&](db::Connection& db) { revoke_session(db, user.session_id); });
    // The push sockets this token let into private channels end with it.
    ctx.push.end_sessions([&](const kvor::push::Grant& g) { return g.session_id == user.session_id; });
    return http::json_response(c.request, Status::ok, Json{{"success", true}});
  });

  // ---- sign-up ------------------------------------------------------------------------
  router.add(Verb::post, "/api/user", [&ctx](Context& c) -> http::Reply {
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", true, 120);
    const auto email = fields.text("email", true, 254);
    const auto phone = fields.text("phone", false, 32);
    const auto password = fields.text("password", true, 1024);
    const auto invite = fields.text("token", false, 64);
    // These two fields are read so Fields checks them, but their values are not used here.
    fields.text("plan_slug", false, 64);
    fields.text("invite_connection_uuid", false, 64);
    const auto lang = fields.text("lang", false, 16);
    // The format and strength checks are added only when Fields has not already recorded the
    // field, so each field gets at most one message.
    if (!fields.has("email") && !http::plausible_email(email)) fields.add("email", "Informe um e-mail válido.");
    if (!fields.has("password"))
      if (auto problem = password_problem(password); !problem.empty()) fields.add("password", problem);
    if (!phone.empty() && phone.find_first_not_of("+0123456789 ()-") != std::string::npos)
      fields.add("phone", "Informe um telefone válido.");

    // Turns the errors object into a list of {field, error} pairs using each field's first
    // message; {"email": ["in use"]} becomes [{"field": "email", "error": "in use"}] under
    // error.fields, next to the ordinary envelope.
    auto refuse = [&](const Json& errors) {
      Json list = Json::array();
      for (const auto& [field, texts] : errors.items()) list.push_back({{"field", field}, {"error", texts.at(0)}});
      throw http::HttpError{Status::unprocessable_entity, "Não foi possível concluir o cadastro.", errors,
                            "validation_failed", Json{{"error", {{"fields", list}}}}};
    };
    // Format errors are answered before any database lookup.
    if (!fields.ok()) refuse(fields.errors());

    // The token is an invitation to an enterprise or someone's referral code.
    std::optional<Invitation> invitation;
    std::optional<std::int64_t> referrer;
    ctx.db.with([&](db::Connection& db) {
      // This early duplicate check gives a clean 422; the constraint catch below covers a second
      // sign-up with the same e-mail that lands in between.
      if (find_user_by_email(db, email)) fields.add("email", "Este e-mail já está em uso.");
      if (!invite.empty()) {
        invitation = pending_invitation(db, invite);
        // The token is tried as an invitation first and as a referral code only when no pending
        // invitation matches; an invitation must also match the e-mail being signed up.
        if (!invitation) referrer = profile::referrer_of(db, invite);
        if (!invitation && !referrer)
          fields.add("token", "Convite inválido ou já utilizado.");
        else if (invitation && !same_email(invitation->email, email))
          fields.add("email", "Use o e-mail para o qual o convite foi enviado.");
      }
    });
    if (!fields.ok()) refuse(fields.errors());

    return http::Deferred{[&ctx, refuse, invitation, referrer, name, email, phone, password, lang](Context& later) {
      const auto hash = crypto::hash_password(password, ctx.options.password_cost);
      return ctx.db.with([&](db::Connection& db) {
        return db.transaction([&] {
          std::int64_t id = 0;
          try {
            // An invitation arrives by e-mail, so signing up through it proves the address.
            id = create_user(db, {name, email, phone.empty() ? std::nullopt : std::optional<std::string>{phone}, hash,
                                  invitation.has_value(), false});
          } catch (const db::Error& e) {
            // Only constraint violations become the e-mail-in-use 422; any other database error
            // propagates unchanged.
            if (!e.constraint()) throw;
            Json errors{{"email", {"Este e-mail já está em uso."}}};
            refuse(errors);
          }
          // Only "en" changes the language; any other value leaves the default.
          if (lang == "en") db.exec("UPDATE users SET language = 'en' WHERE id = ?", {id});
          if (referrer) profile::record_referral(db, *referrer, id);
          Json answer{{"success", true}};
          if (invitation) {
            answer["invited_enterprise"] = accept_invitation(db, *invitation, id);
            answer["invite_accepted"] = true;
          } else {
            // Invited users skip the verification mail because the invitation already marked them
            // verified.
            send_verification(db, ctx, id, email);
          }
          answer["user"] = user_json(*find_user(db, id));
          return http::json_response(later.request, Status::created, answer);
        });
      });
    }};
  });

  // ---- e-mail verification --------------------------------------------------------------
  router.add(Verb::post, "/api/email/verify-code", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto code = fields.text("code", true, 16);
    fields.check();
    return ctx.db.with([&](db::Connection& db) {
      auto row = find_user(db, user.id);
      // An already verified address returns the user without checking the code, so repeating the
      // call still succeeds.
      if (row->is_null("email_verified_at")) {
        auto result = check_user_code(db, user.id, purpose::verify_email, code);
        if (result.check == CodeCheck::expired)
          http::fail(Status::gone, "Código expirado. Solicite um novo.",
                     Json{{"error", "Código expirado. Solicite um novo."}});
        if (result.check != CodeCheck::ok)
          http::fail(Status::unprocessable_entity, "Código inválido.", Json{{"error", "Código inválido."}});
        db.transaction([&] {
          consume_code(db, result.code_id);
          // Verifying by code also spends the user's outstanding exchange link tokens, so the
          // mailed link can no longer sign anyone in.
          db.exec("UPDATE one_time_codes SET used_at = ? WHERE user_id = ? AND purpose = ? AND used_at IS NULL",
                  {utc_time(), user.id, purpose::exchange});
          db.exec("UPDATE users SET email_verified_at = ? WHERE id = ?", {utc_time(), user.id});
        });
        row = find_user(db, user.id);
      }
      return http::json_response(c.request, Status::ok, Json{{"user", user_json(*row)}, {"verified_via", "email"}});
    });
  });

  router.add(Verb::post, "/api/email/verification-notification", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      if (user.email_verified)
        return http::json_response(c.request, Status::ok, Json{{"message", "E-mail já verificado."}});
      auto last = db.query_one(
          "SELECT created_at FROM one_time_codes WHERE user_id = ? AND purpose = ? ORDER BY id DESC LIMIT 1",
          {user.id, purpose::verify_email});
      // Timestamps compare as strings: a verification code issued less than 30 seconds ago gives
      // 429, with no Retry-After.
      if (last && last->text("created_at") > utc_time(-30))
        http::fail(Status::too_many_requests, "Aguarde 30 segundos antes de pedir um novo código.");
      // The transaction makes both new secrets and the outbox mail commit together.
      db.transaction([&] { send_verification(db, ctx, user.id, user.email); });
      return http::json_response(c.request, Status::ok, Json{{"message", "Código enviado."}});
    });
  });

  // The address signs in and receives reset codes, so once it is proven a stolen token alone
  // must not move it: the current password comes with the change. Before the first proof
  // (just after sign-up, a mistyped address) the token is enough.
  router.add(Verb::put, "/api/user/email", [&ctx, guards](Context& c) -> http::Reply {
    const auto user = require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto email = fields.text("email", true, 254);
    const auto password = fields.text("password", false, 1024);
    if (!fields.has("email") && !http::plausible_email(email)) fields.add("email", "Informe um e-mail válido.");
    fields.check();
    return http::Deferred{[&ctx, guards, user, email, password](Context& later) {
      if (user.email_verified) require_password(ctx, *guards, later, user, password, "o e-mail");
      return ctx.db.with([&](db::Connection& db) {
        return db.transaction([&] {
          // The duplicate check runs inside the transaction; the caller's own row does not count
          // as taken.
          if (auto other = find_user_by_email(db, email); other && other->integer("id") != user.id)
            http::fail_validation(Json{{"email", {"Este e-mail já está em uso."}}});
          // An address differing only in letter case is not written at all, so its casing stays as
          // it was and it stays verified; a real change clears verification and sends a new code.
          if (!same_email(email, user.email)) {
            db.exec("UPDATE users SET email = ?, email_verified_at = NULL, updated_at = ? WHERE id = ?",
                    {email, utc_time(), user.id});
            send_verification(db, ctx, user.id, email);
          }
          return http::json_response(later.request, Status::ok, Json{{"user", user_json(*find_user(db, user.id))}});
        });
      });
    }};
  });

  // A signed-in password change: the current password proves the owner (a stolen token alone
  // is not enough); "logout_others" ends every other session and its push sockets.
  router.add(Verb::put, "/api/user/change-password", [&ctx, guards](Context& c) -> http::Reply {
    const auto user = require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto current = fields.text("passwordCurrent", false, 1024);
    const auto next = fields.text("passwordNew", true, 1024);
    // Absent or unreadable, logout_others is false.
    const bool logout_others = fields.boolean("logout_others", false).value_or(false);
    if (!fields.has("passwordNew"))
      if (auto problem = password_problem(next); !problem.empty()) fields.add("passwordNew", problem);
    fields.check();
    return http::Deferred{[&ctx, guards, user, current, next, logout_others](Context& later) {
      // The current password is checked, and throttled, before the new one is hashed.
      require_password(ctx, *guards, later, user, current, "a senha");
      const auto hash = crypto::hash_password(next, ctx.options.password_cost);
      ctx.db.with([&](db::Connection& db) {
        db.transaction([&] {
          db.exec("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?", {hash, utc_time(), user.id});
          // The caller's own session is kept; only the others are deleted.
          if (logout_others)
            db.exec("DELETE FROM sessions WHERE user_id = ? AND id <> ?", {user.id, user.session_id});
        });
      });
      // Push sockets are ended after the database change, for the same set of sessions.
      if (logout_others)
        ctx.push.end_sessions(
            [&](const kvor::push::Grant& g) { return g.user_id == user.id && g.session_id != user.session_id; });
      return http::json_response(later.request, Status::ok, Json{{"message", "Senha alterada."}});
    }};
  });

  router.add(Verb::put, "/api/user/phone", [&ctx, guards](Context& c) -> http::Reply {
    const auto user = require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto phone = fields.text("phone", true, 32);
    const auto password = fields.text("password", false, 1024);
    if (!fields.has("phone") && phone.find_first_not_of("+0123456789 ()-") != std::string::npos)
      fields.add("phone", "Informe um telefone válido.");
    fields.check();
    return http::Deferred{[&ctx, guards, user, phone, password](Context& later) {
      if (user.email_verified) require_password(ctx, *guards, later, user, password, "o telefone");
      return ctx.db.with([&](db::Connection& db) {
        // a new number is not yet proven
        db.exec("UPDATE users SET phone_verified_at = CASE WHEN phone IS ? THEN phone_verified_at END, phone = ?, "
                "updated_at = ? WHERE id = ?",
                {phone, phone, utc_time(), user.id});
        return http::json_response(later.request, Status::ok, Json{{"user", user_json(*find_user(db, user.id))}});
      });
    }};
  });

  // Only the caller's own record: user ids are sequential and must not open other accounts.
  router.add(Verb::get, "/api/user/:id", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    // The parameter is compared as text with the decimal id, so "007" is refused for user 7.
    if (c.param("id") != std::to_string(user.id)) http::fail(Status::forbidden, "Acesso negado.");
    auto row = ctx.db.with([&](db::Connection& db) { return find_user(db, user.id); });
    return http::json_response(c.request, Status::ok, Json{{"user", user_json(*row)}});
  });

  // ---- password reset -------------------------------------------------------------------
  // Every request counts, known address or not, so the answer tells nothing about accounts.
  router.add(Verb::post, "/api/auth/reset-password", [&ctx, guards](Context& c) -> http::Reply {
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto email = fields.text("email", true, 254);
    fields.text("lang", false, 16);
    fields.check();
    if (auto refused =
            too_many(c.request, {guards->reset_account.wait(account_key(email)), guards->reset_address.wait(c.peer)}))
      return std::move(*refused);
    // Every accepted request counts against both keys, known address or not, so the throttle
    // limits mail requests whatever the address.
    guards->reset_account.fail(account_key(email));
    guards->reset_address.fail(c.peer);
    ctx.db.with([&](db::Connection& db) {
      auto row = find_user_by_email(db, email);
      // Unknown and deleted accounts get no mail and the same answer as a real send.
      if (!row || !row->is_null("deleted_at")) return;  // same answer either way
      db.transaction([&] {
        // The typed code lives 15 minutes and the link token 60.
        const auto code =
            issue_code(db, row->integer("id"), purpose::reset, crypto::random_code(6, kResetAlphabet), 15 * kMinute);
        const auto link = issue_code(db, row->integer("id"), purpose::reset_link, crypto::random_hex(32), 60 * kMinute);
        send_mail(db, row->text("email"), purpose::reset, code, web_origin(ctx) + "/reset-password?token=" + link);
      });
    });
    return http::json_response(c.request, Status::ok,
                               Json{{"message", "Se o e-mail estiver cadastrado, enviaremos um código."}});
  });

  // A typed reset code sent with its e-mail is checked against that account's own code, so a
  // wrong guess counts against that request alone. Without the e-mail (and for the long link
  // tokens) the code is looked up by its value. Wrong codes slow down their address.
  auto find_reset = [guards](db::Connection& db, const Context& c, std::string code, const std::string& email) {
    // Six characters mean a typed code, upper-cased to match the reset alphabet; anything else is
    // a link token, lower-cased to match its hex. "ab3k9z" becomes "AB3K9Z".
    const bool typed = code.size() == 6;
    for (auto& ch : code)
      ch = static_cast<char>(typed ? std::toupper(static_cast<unsigned char>(ch))
                                   : std::tolower(static_cast<unsigned char>(ch)));
    CodeResult found;
    // With an e-mail, only that live account's own reset code is checked; an unknown or deleted
    // account leaves found at its default.
    if (typed && !email.empty()) {
      auto row = find_user_by_email(db, email);
      if (row && row->is_null("deleted_at")) found = check_user_code(db, row->integer("id"), purpose::reset, code);
    } else {
      found = find_code(db, typed ? purpose::reset : purpose::reset_link, code);
    }
    // Only invalid codes slow the address; expired ones do not.
    if (found.check == CodeCheck::invalid) guards->code_address.fail(c.peer);
    return found;
  };
  // Shared by validate and change so both accept the same field names and limits.
  auto reset_fields = [](Fields& fields) {
    auto code = fields.text("token_reset_password", true, 128);
    auto email = fields.text("email", false, 254);
    return std::pair{std::move(code), std::move(email)};
  };

  router.add(Verb::post, "/api/auth/reset-password/validate",
             [&ctx, guards, find_reset, reset_fields](Context& c) -> http::Reply {
               const Json body = http::json_body(c);
               Fields fields(body);
               const auto typed = reset_fields(fields);
               const std::string& code = typed.first;
               const std::string& email = typed.second;
               fields.check();
               // The address throttle is checked before any lookup.
               if (auto refused = too_many(c.request, {guards->code_address.wait(c.peer)})) return std::move(*refused);
               return ctx.db.with([&](db::Connection& db) {
                 auto found = find_reset(db, c, code, email);
                 if (found.check == CodeCheck::expired) http::fail(Status::gone, "Código expirado.");
                 if (found.check != CodeCheck::ok) http::fail(Status::not_found, "Código inválido.");
                 return http::json_response(c.request, Status::ok, Json{{"valid", true}});
               });
             });

  router.add(
      Verb::post, "/api/auth/change-password", [&ctx, guards, find_reset, reset_fields](Context& c) -> http::Reply {
        const Json body = http::json_body(c);
        Fields fields(body);
        const auto typed = reset_fields(fields);
        const std::string& code = typed.first;
        const std::string& email = typed.second;
        const auto password = fields.text("password", true, 1024);
        if (!fields.has("password"))
          if (auto problem = password_problem(password); !problem.empty()) fields.add("password", problem);
        fields.check();
        if (auto refused = too_many(c.request, {guards->code_address.wait(c.peer)})) return std::move(*refused);
        // The code is checked at once so bad codes fail fast; only the hashing is deferred, and
        // the code is checked again in the transaction.
        auto found = ctx.db.with([&](db::Connection& db) { return find_reset(db, c, code, email); });
        if (found.check == CodeCheck::expired) http::fail(Status::gone, "Código expirado.");
        if (found.check != CodeCheck::ok) http::fail(Status::not_found, "Código inválido.");
        return http::Deferred{[&ctx, found, password](Context& later) {
          const auto hash = crypto::hash_password(password, ctx.options.password_cost);
          ctx.db.with([&](db::Connection& db) {
            db.transaction([&] {
              // Re-checked inside the transaction so that one code changes the password once.
              if (db.exec("UPDATE one_time_codes SET used_at = ? WHERE id = ? AND used_at IS NULL",
                          {utc_time(), found.code_id}) != 1)
                http::fail(Status::not_found, "Código inválido.");
              // Every other outstanding reset code and link of the user is spent with it.
              db.exec(
                  "UPDATE one_time_codes SET used_at = ? WHERE user_id = ? AND purpose IN ('reset', 'reset_link') AND "
                  "used_at IS NULL",
                  {utc_time(), found.user_id});
              db.exec("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?",
                      {hash, utc_time(), found.user_id});
              // A new password ends every existing session.
              db.exec("DELETE FROM sessions WHERE user_id = ?", {found.user_id});
            });
          });
          // And every push socket those sessions opened.
          ctx.push.end_sessions([&](const kvor::push::Grant& g) { return g.user_id == found.user_id; });
          return http::json_response(later.request, Status::ok, Json{{"message", "Senha alterada."}});
        }};
      });

  // ---- account recovery (within 30 days of deletion) ------------------------------------
  router.add(Verb::post, "/api/account/request-recovery", [&ctx](Context& c) {
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto email = fields.text("email", true, 254);
    fields.check();
    ctx.db.with([&](db::Connection& db) {
      auto row = find_user_by_email(db, email);
      // Only deleted accounts still within the window get mail; everyone else gets the same answer
      // with nothing sent.
      if (!row || row->is_null("deleted_at") || !recoverable(row->text("deleted_at"))) return;
      db.transaction([&] {
        const auto code = issue_code(db, row->integer("id"), purpose::recovery, crypto::random_digits(6), 30 * kMinute);
        // The mailed link stays valid for 24 hours, the typed code for 30 minutes.
        const auto link =
            issue_code(db, row->integer("id"), purpose::recovery_link, crypto::random_hex(32), 24 * 60 * kMinute);
        send_mail(db, row->text("email"), purpose::recovery, code,
                  web_origin(ctx) + "/recover-account?uuid=" + row->text("uuid") + "&token=" + link);
      });
    });
    return http::json_response(c.request, Status::ok,
                               Json{{"message", "Se a conta puder ser recuperada, enviaremos um código."}});
  });

  // Finds the account and checks the code or link token: 403 invalid, 410 expired, 400 active.
  auto check_recovery = [](db::Connection& db, const Json& body, bool for_validate) -> CodeResult {
    Fields fields(body);
    const auto email = fields.text("email", false, 254);
    const auto uuid = fields.text("uuid", false, 64);
    const auto token = fields.text("token", true, 128);
    if (email.empty() && uuid.empty()) fields.add("email", "Informe o e-mail.");
    fields.check();
    std::optional<db::Row> row;
    // An e-mail takes precedence over a uuid; a malformed uuid finds no row and answers 403.
    if (!email.empty())
      row = find_user_by_email(db, email);
    else if (crypto::is_uuid(uuid))
      row = db.query_one(std::string{"SELECT "} + kUserColumns + " FROM users u WHERE u.uuid = ?", {uuid});
    if (!row) http::fail(Status::forbidden, "Código inválido.");
    if (row->is_null("deleted_at")) {
      // For validation an active account looks like a bad code (403); the recover route tells the
      // caller it is active (400).
      if (for_validate) http::fail(Status::forbidden, "Código inválido.");
      http::fail(Status::bad_request, "Esta conta já está ativa.");
    }
    if (!recoverable(row->text("deleted_at"))) http::fail(Status::gone, "O prazo de recuperação de 30 dias terminou.");
    // With an e-mail the typed code is checked against that account; otherwise the link token is
    // looked up by value and must belong to the account found by uuid, so one account's token
    // cannot restore another.
    auto result = email.empty() ? find_code(db, purpose::recovery_link, token)
                                : check_user_code(db, row->integer("id"), purpose::recovery, token);
    if (result.check == CodeCheck::ok && result.user_id != row->integer("id")) result.check = CodeCheck::invalid;
    if (result.check == CodeCheck::expired) http::fail(Status::gone, "Código expirado.");
    if (result.check != CodeCheck::ok) http::fail(Status::forbidden, "Código inválido.");
    return result;
  };

  router.add(Verb::post, "/api/account/recover/validate", [&ctx, check_recovery](Context& c) {
    const Json body = http::json_body(c);
    // Validation checks without spending the code.
    ctx.db.with([&](db::Connection& db) { check_recovery(db, body, true); });
    return http::json_response(c.request, Status::ok, Json{{"valid", true}});
  });

  router.add(Verb::post, "/api/account/recover", [&ctx, check_recovery](Context& c) {
    const Json body = http::json_body(c);
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // Checked inside the transaction that spends the code, so one code restores the account
        // once.
        auto result = check_recovery(db, body, false);
        consume_code(db, result.code_id);
        db.exec(
            "UPDATE one_time_codes SET used_at = ? WHERE user_id = ? AND purpose IN ('recovery', 'recovery_link') AND "
            "used_at IS NULL",
            {utc_time(), result.user_id});
        db.exec("UPDATE users SET deleted_at = NULL, updated_at = ? WHERE id = ?", {utc_time(), result.user_id});
        // A restored account is signed in at once with a fresh session.
        const auto token = new_session(db, ctx, c, result.user_id);
        return http::json_response(c.request, Status::ok, session_record(db, result.user_id, token));
      });
    });
  });

  // ---- invitations --------------------------------------------------------------------
  // Public: the sign-up screen reads the invited e-mail before anyone is signed in.
  router.add(Verb::get, "/api/enterprise/enjoy-by-mail/:invitation", [&ctx](Context& c) {
    const auto uuid = std::string{c.param("invitation")};
    // This route needs no sign-in, so the uuid is checked before any query; only the invited
    // e-mail, role and enterprise name and uuid are shown.
    if (!crypto::is_uuid(uuid)) http::fail(Status::unprocessable_entity, "Convite inválido.");
    return ctx.db.with([&](db::Connection& db) {
      auto row = db.query_one(
          "SELECT i.uuid, i.email, i.role, e.uuid AS enterprise_uuid, e.name AS enterprise_name FROM invitations i "
          "JOIN enterprises e ON e.id = i.enterprise_id WHERE i.uuid = ? AND i.status = 'pending' AND e.deleted_at IS "
          "NULL",
          {uuid});
      if (!row) http::fail(Status::not_found, "Convite não encontrado ou já utilizado.");
      return http::json_response(
          c.request, Status::ok,
          Json{{"uuid", row->text("uuid")},
               {"email", row->text("email")},
               {"role", row->text("role")},
               {"enterprise", {{"uuid", row->text("enterprise_uuid")}, {"name", row->text("enterprise_name")}}}});
    });
  });

  // Both accept only an invitation uuid addressed to the caller's verified e-mail; an
  // enterprise uuid alone never joins anyone. The empty scope headers are not consulted.
  router.add(Verb::post, "/api/enterprise/accept-invite-by-uuid/:uuid", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // invitation_for refuses before anything is written; the whole join then commits as one
        // transaction.
        auto enterprise = accept_invitation(db, invitation_for(db, user, c.param("uuid")), user.id);
        return http::json_response(
            c.request, Status::ok,
            Json{{"success", true}, {"invited_enterprise", enterprise}, {"enterprise", enterprise}});
      });
    });
  });

  // Only the invited user may refuse an invitation; it then leaves their list for good.
  router.add(Verb::post, "/api/users/reject-invite/:uuid", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      auto invitation = invitation_for(db, user, c.param("uuid"));
      // The status condition keeps an invitation accepted meanwhile from being turned into
      // rejected.
      db.exec("UPDATE invitations SET status = 'rejected' WHERE id = ? AND status = 'pending'", {invitation.id});
      return http::json_response(c.request, Status::ok, Json{{"success", true}});
    });
  });

  router.add(Verb::post, "/api/users/accept-invite/:invite", [&ctx](Context& c) {
    const auto user = require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // Same checks as accept-invite-by-uuid; this answer also carries the updated user record.
        auto enterprise = accept_invitation(db, invitation_for(db, user, c.param("invite")), user.id);
        return http::json_response(c.request, Status::ok,
                                   Json{{"success", true},
                                        {"invite_accepted", true},
                                        {"invited_enterprise", enterprise},
                                        {"user", user_json(*find_user(db, user.id))}});
      });
    });
  });
}

namespace {
void register_admin_routes(http::Router& router, app::ServerContext& ctx, const std::shared_ptr<Guards>& guards) {
  // Staff sign-in shares the user sign-in throttles and decoy hash.
  router.add(Verb::post, "/api/admin/auth/login", [&ctx, guards](Context& c) -> http::Reply {
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto email = fields.text("email", true, 254);
    const auto password = fields.text("password", true, 1024);
    fields.check();
    if (auto refused = too_many(
            c.request, {guards->sign_in_account.wait(account_key(email)), guards->sign_in_address.wait(c.peer)}))
      return std::move(*refused);
    return http::Deferred{[&ctx, guards, email, password](Context& later) {
      auto row = ctx.db.with([&](db::Connection& db) { return find_user_by_email(db, email); });
      const bool matches =
          crypto::verify_password(password, row ? row->text("password_hash") : decoy_hash(ctx.options.password_cost));
      // Unlike the user sign-in, a deleted account here counts as a wrong password, with no
      // recovery answer.
      if (!row || !matches || !row->is_null("deleted_at")) {
        guards->sign_in_account.fail(account_key(email));
        guards->sign_in_address.fail(later.peer);
        http::fail(Status::unauthorized, "E-mail ou senha incorretos.");
      }
      guards->sign_in_account.clear(account_key(email));
      // The staff check comes after the credentials, so a non-staff user with the right password
      // gets 403, and that account's delay has already been cleared.
      if (row->integer("is_staff") == 0) http::fail(Status::forbidden, "Acesso restrito à equipe.");
      // Staff sessions last 8 hours from sign-in.
      constexpr std::int64_t kLifetime = 8 * 3600;
      return ctx.db.with([&](db::Connection& db) {
        const auto token = issue_session(db, row->integer("id"), "admin", {}, {}, utc_time(kLifetime));
        // ISO 8601 with "T" and "Z": every browser's Date parses it.
        std::string expires = utc_time(kLifetime);
        // Position 10 is the space between date and time in "yyyy-MM-dd HH:mm:ss", so "yyyy-MM-dd
        // HH:mm:ss" becomes "yyyy-MM-ddTHH:mm:ssZ".
        expires[10] = 'T';
        expires += "Z";
        return http::json_response(
            later.request, Status::ok,
            Json{{"token", token}, {"expires_at", expires}, {"user", me_json(*find_user(db, row->integer("id")))}});
      });
    }};
  });

  router.add(Verb::get, "/api/admin/auth/me", [&ctx](Context& c) {
    // require_staff takes the place of require_user for every staff route.
    const auto user = require_staff(ctx, c);
    auto row = ctx.db.with([&](db::Connection& db) { return find_user(db, user.id); });
    return http::json_response(c.request, Status::ok, Json{{"user", me_json(*row)}});
  });

  router.add(Verb::post, "/api/admin/auth/logout", [&ctx](Context& c) {
    const auto user = require_staff(ctx, c);
    // Revokes only the session of the token presented.
    ctx.db.with([&](db::Connection& db) { revoke_session(db, user.session_id); });
    return http::json_response(c.request, Status::ok, Json{{"success", true}});
  });
}
}  // namespace

}  // namespace kvor::modules::auth
