// Hostile text in body fields, path segments and query parameters is stored or refused as
// literal text: the schema and every other row stay as they were.
#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Each string is used as a body field and, percent-encoded, as a path segment and a query value.
// They cover SQL quoting and comments, a LIKE wildcard, attaching a database file, markup, a
// relative path, a template lookup, non-ASCII text, a right-to-left override and a CRLF header
// split.
const std::vector<std::string> kHostile{
    "'; DROP TABLE users; --",
    "Robert'); DELETE FROM enterprises; --",
    "\" OR \"1\"=\"1",
    "' OR '1'='1' --",
    "1; UPDATE users SET is_staff = 1",
    "' UNION SELECT token_hash FROM sessions --",
    "%' OR name LIKE '%",
    "'; ATTACH DATABASE '/tmp/kvor-x.db' AS x; --",
    "<script>alert(1)</script>",
    "../../etc/passwd",
    "${jndi:ldap://x}",
    "São Paulo — ünïcødé 🚀",
    "\u202Eevil",
    "a\r\nX-Injected: 1",
};

// Percent-encodes every byte except letters, digits, - _ and ., handling UTF-8 byte by byte; "'
// OR" becomes "%27%20OR".
std::string encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Lists every schema object with its SQL, sorted by name, so the text before and after the run can
// be compared whole.
std::string schema(TestServer& server) {
  return server.db().with([](db::Connection& db) {
    std::string all;
    for (const auto& row : db.query("SELECT type, name, sql FROM sqlite_master ORDER BY name"))
      all += row.text("type") + " " + row.text("name") + " " + row.text("sql") + "\n";
    return all;
  });
}

// The table name goes into the SQL text, so only the literal names in this file are passed.
std::int64_t count(TestServer& server, const std::string& table) {
  return server.db().with(
      [&](db::Connection& db) { return db.query_one("SELECT COUNT(*) AS n FROM " + table)->integer("n"); });
}

TEST(Injection, RequiresAuthentication) {
  TestServer server;
  EXPECT_EQ(send(server, Verb::post, "/api/enterprise", Json{{"name", kHostile[0]}}).status, 401u);
  // Without a token, the request is refused before anything is written.
  EXPECT_EQ(count(server, "enterprises"), 0);
}

TEST(Injection, HostileTextIsStoredLiterallyOrRefused) {
  TestServer server;
  auto ana = make_user(server, "ana");
  const auto before = schema(server);

  for (std::size_t i = 0; i < kHostile.size(); ++i) {
    const auto& s = kHostile[i];
    // Stored: enterprise name and description, a new user's name.
    auto enterprise = send(server, Verb::post, "/api/enterprise", Json{{"name", s}, {"description", s}}, ana.auth());
    ASSERT_EQ(enterprise.status, 201u) << s << ": " << enterprise.body;
    EXPECT_EQ(enterprise.json()["name"], s);
    // Sign-up needs no token, and a unique email per string keeps each sign-up apart, so only the
    // name carries the string.
    auto signup =
        send(server, Verb::post, "/api/user",
             Json{{"name", s}, {"email", "inj" + std::to_string(i) + "@example.test"}, {"password", "abc12345"}});
    ASSERT_EQ(signup.status, 201u) << s << ": " << signup.body;

    // Refused by their checks.
    struct Case {
      Verb verb;
      std::string target;
      Json body;
      unsigned status;
    };
    // These fields have their own checks, so each must refuse the string with the listed status.
    const std::vector<Case> refused{
        {Verb::put, "/api/user/phone", Json{{"phone", s}}, 422},
        {Verb::post, "/api/auth", Json{{"email", s}, {"password", s}}, 401},
        {Verb::post, "/api/users/last-enterprise", Json{{"enterprise_uuid", s}}, 422},
        {Verb::post, "/api/presence/heartbeat", Json{{"connection_id", s}, {"state", "active"}}, 422},
        {Verb::post, "/api/broadcasting/auth", Json{{"socket_id", "1.2"}, {"channel_name", s}}, 422},
        {Verb::get, "/api/enterprise/" + encode(s) + "/uuid", nullptr, 422},
        {Verb::get, "/api/user/" + encode(s), nullptr, 403},
        {Verb::get, "/api/user/access/enterprise/" + encode(s), nullptr, 403},
        {Verb::get, "/api/presence/enterprise/" + encode(s), nullptr, 422},
        {Verb::post, "/api/users/accept-invite/" + encode(s), Json::object(), 422},
        {Verb::post, "/api/enterprise/accept-invite-by-uuid/" + encode(s), Json::object(), 422},
        {Verb::get, "/api/enterprise/enjoy-by-mail/" + encode(s), nullptr, 422},
        {Verb::get, "/api/auth/permission?enterprise_id=" + encode(s), nullptr, 422},
        {Verb::get, "/api/users/last-enterprise?enterprise_uuid=" + encode(s), nullptr, 422},
    };
    for (const auto& c : refused) {
      auto reply = send(server, c.verb, c.target, c.body, ana.auth());
      EXPECT_EQ(reply.status, c.status) << c.target << " with " << s << ": " << reply.body;
    }
  }

  EXPECT_EQ(schema(server), before);
  const auto n = static_cast<std::int64_t>(kHostile.size());
  // The count is ana plus one sign-up per string, and each string also made one enterprise and one
  // membership.
  EXPECT_EQ(count(server, "users"), 1 + n);
  EXPECT_EQ(count(server, "enterprises"), n);
  EXPECT_EQ(count(server, "memberships"), n);
  // One session remains, so the sign-ups and failed logins above add none.
  EXPECT_EQ(count(server, "sessions"), 1);
  // Every heartbeat above was refused, so no connection was recorded.
  EXPECT_EQ(count(server, "presence_connections"), 0);
  server.db().with([&](db::Connection& db) {
    // The UPDATE text never ran: no user became staff, and ana's phone was never set.
    EXPECT_FALSE(db.query_one("SELECT 1 FROM users WHERE is_staff = 1"));
    EXPECT_TRUE(db.query_one("SELECT phone FROM users WHERE id = ?", {ana.id})->is_null("phone"));
    auto names = db.query("SELECT name, description FROM enterprises ORDER BY id");
    auto people = db.query("SELECT name FROM users WHERE id <> ? ORDER BY id", {ana.id});
    ASSERT_EQ(names.size(), kHostile.size());
    ASSERT_EQ(people.size(), kHostile.size());
    // Rows in id order match kHostile's order, so each string came back byte for byte in all three
    // columns.
    for (std::size_t i = 0; i < kHostile.size(); ++i) {
      EXPECT_EQ(names[i].text("name"), kHostile[i]);
      EXPECT_EQ(names[i].text("description"), kHostile[i]);
      EXPECT_EQ(people[i].text("name"), kHostile[i]);
    }
  });
  // The ATTACH string created no file.
  EXPECT_FALSE(std::filesystem::exists("/tmp/kvor-x.db"));
}

}  // namespace
}  // namespace kvor::testing
