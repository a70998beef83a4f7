/*
 * Drives the auth module over HTTP against a fresh TestServer per test: users, enterprises and
 * invitations come from the factory helpers, requests go through send or server.get, and each step
 * checks the status code and JSON body. Mail the server sends is read back with last_mail, which
 * yields the mailed code and link, so verification, reset and recovery can be completed end to
 * end. Some tests open the database through server.db().with to age rows (expiry or deletion
 * dates) or to inspect what was stored.
 */
#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Every listed route must answer 401 with a message for three callers: no Authorization header, a
// bearer value that is not a token, and a well-formed 64-character value that matches no session.
TEST(AuthAccess, EveryPrivateEndpointRequiresAuthentication) {
  TestServer server;
  struct Case {
    Verb verb;
    std::string target;
  };
  const std::vector<Case> cases{
      {Verb::get, "/api/auth/me"},
      {Verb::post, "/api/auth/logout"},
      {Verb::post, "/api/email/verify-code"},
      {Verb::post, "/api/email/verification-notification"},
      {Verb::put, "/api/user/email"},
      {Verb::put, "/api/user/phone"},
      {Verb::get, "/api/user/1"},
      {Verb::post, "/api/enterprise/accept-invite-by-uuid/6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6"},
      {Verb::post, "/api/users/accept-invite/6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6"},
      {Verb::get, "/api/admin/auth/me"},
      {Verb::post, "/api/admin/auth/logout"},
      {Verb::get, "/api/enterprise/6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6/uuid"},
      {Verb::post, "/api/enterprise"},
      {Verb::post, "/api/users/switch-enterprise"},
      {Verb::post, "/api/users/last-enterprise"},
      {Verb::get, "/api/users/last-enterprise"},
      {Verb::get, "/api/users/verify-currents"},
      {Verb::get, "/api/enterprise/user"},
      {Verb::get, "/api/user/access/enterprise/1"},
      {Verb::get, "/api/auth/permission?enterprise_id=1"},
      {Verb::post, "/api/broadcasting/auth"},
      {Verb::post, "/api/user/activity"},
      {Verb::post, "/api/presence/heartbeat"},
      {Verb::post, "/api/presence/disconnect"},
      {Verb::post, "/api/presence/dnd"},
      {Verb::get, "/api/presence/enterprise/1"},
  };
  // The empty entry means the Authorization header is left out entirely rather than sent empty.
  for (const auto& token : {std::string{}, std::string{"Bearer nope"}, "Bearer " + std::string(64, 'a')}) {
    for (const auto& c : cases) {
      std::map<std::string, std::string> headers;
      if (!token.empty()) headers["Authorization"] = token;
      auto reply = send(server, c.verb, c.target, Json::object(), headers);
      // The target and token are streamed into the failure message so a broken case names itself.
      EXPECT_EQ(reply.status, 401u) << c.target << " with '" << token << "'";
      EXPECT_TRUE(reply.json().contains("message")) << c.target;
    }
  }
}

// The address is signed up in mixed case and signed in with lower case, so the 200 shows accounts
// are matched regardless of letter case.
TEST(AuthFlow, SignUpVerifySignInMeSignOut) {
  TestServer server;
  auto signup = send(server, Verb::post, "/api/user",
                     Json{{"name", "Ana"},
                          {"email", "Ana@Example.test"},
                          {"phone", "+55 11 99999-0000"},
                          {"password", "abc12345"},
                          {"token", nullptr},
                          {"lang", "pt-BR"}});
  ASSERT_EQ(signup.status, 201u) << signup.body;
  EXPECT_TRUE(signup.json()["user"]["email_verified_at"].is_null());

  auto signin = send(server, Verb::post, "/api/auth", Json{{"email", "ana@example.test"}, {"password", "abc12345"}},
                     {{"X-App-Platform", "desktop"}, {"X-App-Version", "1.0.36"}});
  ASSERT_EQ(signin.status, 200u) << signin.body;
  const auto token = signin.json()["token"].get<std::string>();
  const std::map<std::string, std::string> auth{{"Authorization", "Bearer " + token}};
  EXPECT_EQ(signin.json()["user"]["name"], "Ana");
  EXPECT_TRUE(signin.json()["permissions"].is_array());

  // Nothing secret is stored in the clear.
  server.db().with([&](db::Connection& db) {
    // The raw bearer token must not appear in token_hash, so sessions keep a derived value only.
    EXPECT_FALSE(db.query_one("SELECT 1 FROM sessions WHERE token_hash = ?", {token}));
    // rfind with start position 0 is a prefix test: the stored password hash must begin with
    // "$argon2id$".
    EXPECT_EQ(db.query_one("SELECT password_hash FROM users")->text("password_hash").rfind("$argon2id$", 0), 0u);
  });

  auto [code, link] = last_mail(server, "Ana@Example.test", "verify_email");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_NE(link.find("/email-verified?token="), std::string::npos);
  // Picks a wrong code that can never equal the mailed one: "111111" if the mail said "000000",
  // otherwise "000000".
  EXPECT_EQ(
      send(server, Verb::post, "/api/email/verify-code", Json{{"code", code == "000000" ? "111111" : "000000"}}, auth)
          .status,
      422u);
  auto verified = send(server, Verb::post, "/api/email/verify-code", Json{{"code", code}}, auth);
  ASSERT_EQ(verified.status, 200u) << verified.body;
  EXPECT_EQ(verified.json()["verified_via"], "email");
  EXPECT_FALSE(verified.json()["user"]["email_verified_at"].is_null());

  auto me = server.get("/api/auth/me", auth);
  ASSERT_EQ(me.status, 200u);
  // A fresh account's profile reports presence "offline" and the desktop theme "system".
  EXPECT_EQ(me.json()["presence"]["status"], "offline");
  EXPECT_EQ(me.json()["preferences"]["desktop_theme"], "system");

  EXPECT_EQ(send(server, Verb::post, "/api/auth/logout", Json::object(), auth).status, 200u);
  // The token that just signed out is refused from then on.
  EXPECT_EQ(server.get("/api/auth/me", auth).status, 401u);
}

// A wrong password and an unknown address both answer 401.
TEST(AuthFlow, WrongPasswordAndSignUpValidation) {
  TestServer server;
  auto ana = make_user(server, "ana");
  EXPECT_EQ(send(server, Verb::post, "/api/auth", Json{{"email", ana.email}, {"password", "wrong-123"}}).status, 401u);
  EXPECT_EQ(send(server, Verb::post, "/api/auth", Json{{"email", "nobody@example.test"}, {"password", "x"}}).status,
            401u);

  struct Case {
    Json body;
    std::string field;
  };
  // Each body breaks one rule: an address already taken, a malformed address, "short1" (6
  // characters, under 8), "lettersonly" (no digit), a non-string name and a missing name. The
  // field must be named both as a key of errors and as the first entry of error.fields.
  for (const auto& c : std::vector<Case>{
           {Json{{"name", "B"}, {"email", ana.email}, {"password", "abc12345"}}, "email"},
           {Json{{"name", "B"}, {"email", "not-an-email"}, {"password", "abc12345"}}, "email"},
           {Json{{"name", "B"}, {"email", "b@example.test"}, {"password", "short1"}}, "password"},
           {Json{{"name", "B"}, {"email", "b@example.test"}, {"password", "lettersonly"}}, "password"},
           {Json{{"name", 5}, {"email", "b@example.test"}, {"password", "abc12345"}}, "name"},
           {Json{{"email", "b@example.test"}, {"password", "abc12345"}}, "name"},
       }) {
    auto reply = send(server, Verb::post, "/api/user", c.body);
    EXPECT_EQ(reply.status, 422u) << c.body.dump();
    EXPECT_TRUE(reply.json()["errors"].contains(c.field)) << reply.body;
    EXPECT_EQ(reply.json()["error"]["fields"][0]["field"], c.field) << reply.body;
  }
}

// After five wrong guesses the correct code is refused too, so failures spend the code.
TEST(AuthFlow, VerificationCodeDiesAfterTooManyWrongAttempts) {
  TestServer server;
  auto signup = send(server, Verb::post, "/api/user",
                     Json{{"name", "Bo"}, {"email", "bo@example.test"}, {"password", "abc12345"}});
  ASSERT_EQ(signup.status, 201u);
  auto signin = send(server, Verb::post, "/api/auth", Json{{"email", "bo@example.test"}, {"password", "abc12345"}});
  const std::map<std::string, std::string> auth{
      {"Authorization", "Bearer " + signin.json()["token"].get<std::string>()}};
  const auto code = last_mail(server, "bo@example.test", "verify_email").first;
  // Same trick as in the sign-up flow: "654321" only when the real code is "123456".
  const std::string wrong = code == "123456" ? "654321" : "123456";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(send(server, Verb::post, "/api/email/verify-code", Json{{"code", wrong}}, auth).status, 422u);
  EXPECT_EQ(send(server, Verb::post, "/api/email/verify-code", Json{{"code", code}}, auth).status, 422u);
}

TEST(AuthFlow, PasswordResetByCodeIsSingleUseAndEndsSessions) {
  TestServer server;
  auto ana = make_user(server, "ana");
  // An unknown address gets the same 200 as a known one.
  EXPECT_EQ(send(server, Verb::post, "/api/auth/reset-password", Json{{"email", "nobody@example.test"}}).status, 200u);
  EXPECT_EQ(send(server, Verb::post, "/api/auth/reset-password", Json{{"email", ana.email}, {"lang", "en"}}).status,
            200u);
  const auto code = last_mail(server, ana.email, "reset").first;
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(
      send(server, Verb::post, "/api/auth/reset-password/validate", Json{{"token_reset_password", "ZZZZZZ"}}).status,
      404u);
  EXPECT_EQ(send(server, Verb::post, "/api/auth/reset-password/validate", Json{{"token_reset_password", code}}).status,
            200u);
  // A weak password is refused with 422 and the code stays usable, as the next request shows.
  EXPECT_EQ(
      send(server, Verb::post, "/api/auth/change-password", Json{{"token_reset_password", code}, {"password", "weak"}})
          .status,
      422u);
  EXPECT_EQ(send(server, Verb::post, "/api/auth/change-password",
                 Json{{"token_reset_password", code}, {"password", "newpass123"}})
                .status,
            200u);
  // Reusing the code after a successful change answers 404: it is single use.
  EXPECT_EQ(send(server, Verb::post, "/api/auth/change-password",
                 Json{{"token_reset_password", code}, {"password", "again1234"}})
                .status,
            404u);
  // The session made before the reset no longer works.
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).status, 401u);
  EXPECT_EQ(send(server, Verb::post, "/api/auth", Json{{"email", ana.email}, {"password", "newpass123"}}).status, 200u);

  // An expired code answers 410.
  send(server, Verb::post, "/api/auth/reset-password", Json{{"email", ana.email}});
  const auto late = last_mail(server, ana.email, "reset").first;
  // Moves every code in one_time_codes into the past; validation then answers 410 instead of 404,
  // so an expired code is told apart from an unknown one.
  server.db().with([](db::Connection& db) { db.exec("UPDATE one_time_codes SET expires_at = '2000-01-01 00:00:00'"); });
  EXPECT_EQ(send(server, Verb::post, "/api/auth/reset-password/validate", Json{{"token_reset_password", late}}).status,
            410u);
}

// Deleted two days ago: sign-in is refused with 403, can_recover true and a message containing
// "28", the days left of the 30.
TEST(AuthFlow, DeletedAccountIsRecoverableWithinThirtyDays) {
  TestServer server;
  auto ana = make_user(server, "ana");
  server.db().with([&](db::Connection& db) {
    db.exec("UPDATE users SET deleted_at = strftime('%Y-%m-%d %H:%M:%S', 'now', '-2 days') WHERE id = ?", {ana.id});
  });
  auto refused = send(server, Verb::post, "/api/auth", Json{{"email", ana.email}, {"password", ana.password}});
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.json()["can_recover"], true);
  EXPECT_NE(refused.json()["message"].get<std::string>().find("28"), std::string::npos) << refused.body;
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).status, 401u);

  EXPECT_EQ(send(server, Verb::post, "/api/account/request-recovery", Json{{"email", ana.email}}).status, 200u);
  const auto code = last_mail(server, ana.email, "recovery").first;
  // "000000x" has seven characters, so it can never match the six-character mailed code.
  EXPECT_EQ(send(server, Verb::post, "/api/account/recover/validate", Json{{"email", ana.email}, {"token", "000000x"}})
                .status,
            403u);
  EXPECT_EQ(
      send(server, Verb::post, "/api/account/recover/validate", Json{{"email", ana.email}, {"token", code}}).status,
      200u);
  auto restored = send(server, Verb::post, "/api/account/recover", Json{{"email", ana.email}, {"token", code}});
  ASSERT_EQ(restored.status, 200u) << restored.body;
  EXPECT_EQ(restored.json()["user"]["deleted_at"], nullptr);
  // A second recovery with the same code answers 400.
  EXPECT_EQ(send(server, Verb::post, "/api/account/recover", Json{{"email", ana.email}, {"token", code}}).status, 400u);

  // Deleted 31 days ago, past the window: sign-in answers 401 like an unknown account, and
  // recovery answers 410.
  server.db().with([&](db::Connection& db) {
    db.exec("UPDATE users SET deleted_at = strftime('%Y-%m-%d %H:%M:%S', 'now', '-31 days') WHERE id = ?", {ana.id});
  });
  EXPECT_EQ(send(server, Verb::post, "/api/auth", Json{{"email", ana.email}, {"password", ana.password}}).status, 401u);
  EXPECT_EQ(send(server, Verb::post, "/api/account/recover", Json{{"email", ana.email}, {"token", code}}).status, 410u);
}

// Three callers: Ana with a verified address, "late" made with false (its address unproven, as the
// 403 below shows) and the owner. Invitations exist for another address, for Ana and for late.
TEST(Invitations, OnlyThePendingInvitationForTheCallersVerifiedEmailJoins) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto ana = make_user(server, "ana");
  auto unverified = make_user(server, "late", false);
  auto acme = make_enterprise(server, owner);
  const auto for_other = make_invitation(server, acme, "someone-else@example.test");
  const auto for_ana = make_invitation(server, acme, ana.email);
  const auto for_late = make_invitation(server, acme, unverified.email);
  const std::map<std::string, std::string> empty_scope{{"X-Enterprise-Id", ""}, {"X-Environment-Id", ""}};
  // Adds the empty X-Enterprise-Id and X-Environment-Id headers to the caller's Authorization
  // header; the key sets do not overlap, so insert keeps both.
  auto with = [&](const TestUser& u) {
    auto h = u.auth();
    h.insert(empty_scope.begin(), empty_scope.end());
    return h;
  };

  // An invitation addressed to someone else answers 403.
  EXPECT_EQ(
      send(server, Verb::post, "/api/enterprise/accept-invite-by-uuid/" + for_other, Json::object(), with(ana)).status,
      403u);
  // The enterprise's own uuid is not an invitation, so 404.
  EXPECT_EQ(
      send(server, Verb::post, "/api/enterprise/accept-invite-by-uuid/" + acme.uuid, Json::object(), with(ana)).status,
      404u);
  // The invitation matches late's address, but an unproven address is refused with 403.
  EXPECT_EQ(send(server, Verb::post, "/api/users/accept-invite/" + for_late, Json::object(), with(unverified)).status,
            403u);
  // A value that is not a UUID fails validation with 422 before any lookup.
  EXPECT_EQ(send(server, Verb::post, "/api/users/accept-invite/not-a-uuid", Json::object(), with(ana)).status, 422u);
  // Before joining, Ana may not read the enterprise by uuid; after accepting she may.
  EXPECT_EQ(server.get("/api/enterprise/" + acme.uuid + "/uuid", ana.auth()).status, 403u);

  auto accepted = send(server, Verb::post, "/api/users/accept-invite/" + for_ana, Json::object(), with(ana));
  ASSERT_EQ(accepted.status, 200u) << accepted.body;
  EXPECT_EQ(accepted.json()["invited_enterprise"]["uuid"], acme.uuid);
  EXPECT_EQ(server.get("/api/enterprise/" + acme.uuid + "/uuid", ana.auth()).status, 200u);
  // An accepted invitation cannot be used again: 404.
  EXPECT_EQ(send(server, Verb::post, "/api/users/accept-invite/" + for_ana, Json::object(), with(ana)).status, 404u);

  // This lookup needs no token and returns the address the invitation was sent to.
  auto lookup = server.get("/api/enterprise/enjoy-by-mail/" + for_other);
  EXPECT_EQ(lookup.status, 200u);
  EXPECT_EQ(lookup.json()["email"], "someone-else@example.test");
}

TEST(Invitations, SignUpThroughAnInvitationJoinsAndNeedsTheInvitedEmail) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto acme = make_enterprise(server, owner);
  const auto invite = make_invitation(server, acme, "new@example.test");
  // A sign-up carrying an invitation token with a different address is refused with 422.
  auto wrong = send(server, Verb::post, "/api/user",
                    Json{{"name", "N"}, {"email", "other@example.test"}, {"password", "abc12345"}, {"token", invite}});
  EXPECT_EQ(wrong.status, 422u);
  auto ok = send(server, Verb::post, "/api/user",
                 Json{{"name", "N"}, {"email", "new@example.test"}, {"password", "abc12345"}, {"token", invite}});
  ASSERT_EQ(ok.status, 201u) << ok.body;
  EXPECT_EQ(ok.json()["invited_enterprise"]["uuid"], acme.uuid);
  // Signing up through the invitation marks the address verified at once and joins the enterprise.
  EXPECT_FALSE(ok.json()["user"]["email_verified_at"].is_null());
}

TEST(AdminAuth, OnlyStaffGetAnExpiringConsoleToken) {
  TestServer server;
  auto staff = make_user(server, "staff", true, true);
  auto plain = make_user(server, "plain");
  // A valid account that is not staff is refused with 403; staff with a wrong password gets 401.
  EXPECT_EQ(
      send(server, Verb::post, "/api/admin/auth/login", Json{{"email", plain.email}, {"password", plain.password}})
          .status,
      403u);
  EXPECT_EQ(
      send(server, Verb::post, "/api/admin/auth/login", Json{{"email", staff.email}, {"password", "nope1234"}}).status,
      401u);
  auto login =
      send(server, Verb::post, "/api/admin/auth/login", Json{{"email", staff.email}, {"password", staff.password}});
  ASSERT_EQ(login.status, 200u);
  const auto expires = login.json()["expires_at"].get<std::string>();
  // Twenty characters with 'T' at index 10 fit an ISO 8601 timestamp with seconds and one trailing
  // zone character.
  EXPECT_EQ(expires.size(), 20u);
  EXPECT_EQ(expires[10], 'T');
  const std::map<std::string, std::string> admin{
      {"Authorization", "Bearer " + login.json()["token"].get<std::string>()}};
  EXPECT_EQ(server.get("/api/admin/auth/me", admin).status, 200u);
  EXPECT_EQ(server.get("/api/admin/auth/me", staff.auth()).status, 401u);  // a user token is not a console token
  EXPECT_EQ(server.get("/api/auth/me", admin).status, 401u);               // and the reverse
  EXPECT_EQ(send(server, Verb::post, "/api/admin/auth/logout", Json::object(), admin).status, 200u);
  // The console token is refused after its own sign-out.
  EXPECT_EQ(server.get("/api/admin/auth/me", admin).status, 401u);
}

TEST(UserRecord, OnlyTheCallersOwnIdIsServed) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  EXPECT_EQ(server.get("/api/user/" + std::to_string(ana.id), ana.auth()).status, 200u);
  // Asking for another user's record is refused with 403, even with a valid session.
  EXPECT_EQ(server.get("/api/user/" + std::to_string(bo.id), ana.auth()).status, 403u);
}

}  // namespace
}  // namespace kvor::testing
