// Accounts under attack, over HTTP: sign-in and reset delays (429 with Retry-After), reset
// codes bound to their e-mail, sessions that expire, and e-mail or phone changes that need
// the current password.
#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

Reply sign_in(TestServer& server, const std::string& email, const std::string& password) {
  return send(server, Verb::post, "/api/auth", Json{{"email", email}, {"password", password}});
}

void expect_throttled(const Reply& reply) {
  EXPECT_EQ(reply.status, 429u) << reply.body;
  const auto retry = reply.header("retry-after");
  ASSERT_FALSE(retry.empty());
  EXPECT_GE(std::stoi(retry), 1);
  EXPECT_EQ(reply.json()["retry_after"], std::stoi(retry));
}

TEST(SignInThrottle, WrongPasswordsMakeTheAccountWaitEvenForTheRightOne) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in(server, ana.email, "wrong-123").status, 401u) << i;
  expect_throttled(sign_in(server, ana.email, "wrong-123"));
  expect_throttled(sign_in(server, ana.email, ana.password));
  expect_throttled(sign_in(server, "ANA" + ana.email.substr(3), ana.password));  // letter case is the same account
  // Another account from the same address still signs in.
  EXPECT_EQ(sign_in(server, bo.email, bo.password).status, 200u);
}

TEST(SignInThrottle, ManyAccountsFromOneAddressMakeTheAddressWait) {
  TestServer server;
  auto ana = make_user(server, "ana");
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(sign_in(server, "guess" + std::to_string(i) + "@example.test", "wrong-123").status, 401u) << i;
  expect_throttled(sign_in(server, ana.email, ana.password));
  expect_throttled(send(server, Verb::post, "/api/admin/auth/login", Json{{"email", ana.email}, {"password", "x"}}));
}

TEST(ResetThrottle, RequestsForOneAddressAreLimitedWhetherItExistsOrNot) {
  TestServer server;
  auto ana = make_user(server, "ana");
  for (const auto& email : {ana.email, std::string{"nobody@example.test"}}) {
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(send(server, Verb::post, "/api/auth/reset-password", Json{{"email", email}}).status, 200u) << email;
    expect_throttled(send(server, Verb::post, "/api/auth/reset-password", Json{{"email", email}}));
  }
}

// A wrong guess sent with an e-mail counts against that account's code only; a code
// requested by someone else stays alive whatever is guessed.
TEST(ResetCodes, WrongGuessesCountOnlyAgainstTheirOwnRequest) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  for (const auto* u : {&ana, &bo})
    ASSERT_EQ(send(server, Verb::post, "/api/auth/reset-password", Json{{"email", u->email}}).status, 200u);
  const auto ana_code = last_mail(server, ana.email, "reset").first;
  const auto bo_code = last_mail(server, bo.email, "reset").first;
  auto validate = [&](const std::string& code, const std::string& email) {
    Json body{{"token_reset_password", code}};
    if (!email.empty()) body["email"] = email;
    return send(server, Verb::post, "/api/auth/reset-password/validate", body).status;
  };
  const std::string wrong = ana_code == "ZZZZZZ" ? "YYYYYY" : "ZZZZZZ";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(validate(wrong, ""), 404u);  // by value alone: nobody's code
  EXPECT_EQ(validate(ana_code, ana.email), 200u);
  EXPECT_EQ(validate(bo_code, ana.email), 404u);  // another account's code is wrong for this one
  for (int i = 0; i < 4; ++i) EXPECT_EQ(validate(wrong, ana.email), 404u);
  // Five wrong guesses at Ana's request: Bo's code lives on, hers is dead.
  EXPECT_EQ(validate(bo_code, bo.email), 200u);
  EXPECT_EQ(validate(bo_code, ""), 200u);
  EXPECT_EQ(validate(ana_code, ana.email), 404u);
  // Ten wrong codes from one address: it now waits, for any code.
  expect_throttled(send(server, Verb::post, "/api/auth/reset-password/validate",
                        Json{{"token_reset_password", bo_code}, {"email", bo.email}}));
  auto changed = send(server, Verb::post, "/api/auth/change-password",
                      Json{{"token_reset_password", bo_code}, {"email", bo.email}, {"password", "newpass123"}});
  expect_throttled(changed);
}

TEST(Sessions, ExpireAfterTheirLifetimeAndSlideWithUse) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto signed_in = sign_in(server, ana.email, ana.password);
  ASSERT_EQ(signed_in.status, 200u);
  const std::map<std::string, std::string> auth{
      {"Authorization", "Bearer " + signed_in.json()["token"].get<std::string>()}};
  auto expires = [&] {
    return server.db().with([&](db::Connection& db) {
      return db.query_one("SELECT expires_at FROM sessions WHERE user_id = ? ORDER BY id DESC LIMIT 1", {ana.id})
          ->text("expires_at");
    });
  };
  auto set_expiry = [&](const std::string& modifier) {
    server.db().with([&](db::Connection& db) {
      db.exec("UPDATE sessions SET expires_at = strftime('%Y-%m-%d %H:%M:%S', 'now', ?) WHERE user_id = ?",
              {modifier, ana.id});
    });
  };
  auto days_from_now = [&](const std::string& modifier) {
    return server.db().with([&](db::Connection& db) {
      return db.query_one("SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', ?) AS t", {modifier})->text("t");
    });
  };
  // A new session lives 30 days.
  EXPECT_GT(expires(), days_from_now("+29 days"));
  EXPECT_LT(expires(), days_from_now("+31 days"));
  // Used a day before its end, it is pushed to 30 days from now.
  set_expiry("+1 day");
  EXPECT_EQ(server.get("/api/auth/me", auth).status, 200u);
  EXPECT_GT(expires(), days_from_now("+29 days"));
  // Past its end it is refused, by /auth/me and everywhere else.
  set_expiry("-1 second");
  EXPECT_EQ(server.get("/api/auth/me", auth).status, 401u);
  EXPECT_EQ(server.get("/api/user/" + std::to_string(ana.id), auth).status, 401u);
}

TEST(Sessions, TheLifetimeIsASetting) {
  app::Options options;
  options.session_lifetime = std::chrono::hours(24);
  TestServer server(options);
  auto ana = make_user(server, "ana");
  ASSERT_EQ(sign_in(server, ana.email, ana.password).status, 200u);
  server.db().with([&](db::Connection& db) {
    auto row = db.query_one(
        "SELECT expires_at <= strftime('%Y-%m-%d %H:%M:%S', 'now', '+1 day') AS short FROM sessions WHERE user_id = ? "
        "ORDER BY id DESC LIMIT 1",
        {ana.id});
    EXPECT_EQ(row->integer("short"), 1);
  });
}

TEST(ContactChange, AProvenAccountNeedsItsCurrentPassword) {
  TestServer server;
  struct Case {
    std::string target;
    std::string field;
    std::string value;
  };
  for (const auto& c : std::vector<Case>{{"/api/user/email", "email", "new-address@example.test"},
                                         {"/api/user/phone", "phone", "+55 11 98888-0000"}}) {
    SCOPED_TRACE(c.target);
    auto ana = make_user(server, "ana");
    auto missing = send(server, Verb::put, c.target, Json{{c.field, c.value}}, ana.auth());
    EXPECT_EQ(missing.status, 422u);
    EXPECT_TRUE(missing.json()["errors"].contains("password")) << missing.body;
    EXPECT_TRUE(missing.json()["error"].is_string()) << missing.body;
    auto wrong = send(server, Verb::put, c.target, Json{{c.field, c.value}, {"password", "not-it-123"}}, ana.auth());
    EXPECT_EQ(wrong.status, 422u);
    EXPECT_EQ(wrong.json()["errors"]["password"][0], "Senha atual incorreta.");
    auto right = send(server, Verb::put, c.target, Json{{c.field, c.value}, {"password", ana.password}}, ana.auth());
    EXPECT_EQ(right.status, 200u) << right.body;
    server.db().with([&](db::Connection& db) {
      EXPECT_EQ(db.query_one("SELECT " + c.field + " AS v FROM users WHERE id = ?", {ana.id})->text("v"), c.value);
    });

    // Before the address is first proven (a typo right after sign-up) the token is enough.
    auto fresh = make_user(server, "fresh", false);
    auto first = send(server, Verb::put, c.target,
                      Json{{c.field, c.field == "email" ? "fixed-" + fresh.email : c.value}}, fresh.auth());
    EXPECT_EQ(first.status, 200u) << first.body;
  }
}

}  // namespace
}  // namespace kvor::testing
