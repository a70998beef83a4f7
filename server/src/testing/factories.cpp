/*
 * Creates test fixtures directly in the server's database rather than over HTTP, each inside
 * db().with. They return ids, uuids and session tokens that tests then put in bearer headers. send
 * wraps the raw HTTP client for JSON bodies.
 */
#include "testing/factories.hpp"

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::testing {

TestUser make_user(TestServer& server, const std::string& name, bool verified, bool staff) {
  TestUser user;
  // A random suffix keeps emails unique when one server holds several users made with the same
  // name.
  user.email = name + "-" + crypto::random_hex(4) + "@example.test";
  user.password = "pass-" + crypto::random_hex(4) + "9";
  // Uses the cheapest hashing cost, the same one TestServer gives the server, so creating users
  // stays fast.
  const auto hash = crypto::hash_password(user.password, crypto::PasswordCost::cheapest());
  server.db().with([&](db::Connection& db) {
    // The session is issued right away, so the returned user can call the API without logging in.
    user.id = auth::create_user(db, {name, user.email, std::nullopt, hash, verified, staff});
    user.token = auth::issue_session(db, user.id, "user");
  });
  return user;
}

TestEnterprise make_enterprise(TestServer& server, const TestUser& owner, const std::string& name) {
  return server.db().with([&](db::Connection& db) {
    // create_enterprise returns only the id, so the uuid is read back.
    const auto id = enterprises::create_enterprise(db, owner.id, name, "");
    return TestEnterprise{id, db.query_one("SELECT uuid FROM enterprises WHERE id = ?", {id})->text("uuid")};
  });
}

void add_member(TestServer& server, const TestEnterprise& enterprise, const TestUser& user, const std::string& role) {
  server.db().with([&](db::Connection& db) { enterprises::add_member(db, enterprise.id, user.id, role); });
}

std::string make_invitation(TestServer& server, const TestEnterprise& enterprise, const std::string& email,
                            const std::string& role) {
  // The fresh v4 uuid is the invitation's identifier. It is returned so tests can build accept or
  // decline requests.
  const auto uuid = crypto::uuid_v4();
  server.db().with([&](db::Connection& db) {
    db.exec("INSERT INTO invitations (uuid, enterprise_id, email, role) VALUES (?, ?, ?, ?)",
            {uuid, enterprise.id, email, role});
  });
  return uuid;
}

std::pair<std::string, std::string> last_mail(TestServer& server, const std::string& email,
                                              const std::string& purpose) {
  return server.db().with([&](db::Connection& db) {
    auto row = db.query_one(
        "SELECT code, link FROM dev_outbox WHERE email = ? AND purpose = ? ORDER BY id DESC LIMIT 1", {email, purpose});
    // If there is no outbox entry, the result is a pair of empty strings rather than an error.
    return row ? std::make_pair(row->text("code"), row->text("link")) : std::make_pair(std::string{}, std::string{});
  });
}

Reply send(TestServer& server, http::Verb verb, const std::string& target, const http::Json& body,
           const std::map<std::string, std::string>& headers) {
  // A null Json sends no body, so request adds no content type.
  return request(server.port(), verb, target, body.is_null() ? std::string{} : body.dump(), headers);
}

}  // namespace kvor::testing
