/*
 * Drives the preference routes end to end through a TestServer. It covers authentication on every
 * route, validation and normalisation of theme and language, and the broadcast of changes to the
 * user's own push channel. It also covers per-member, per-enterprise storage of the layout map,
 * including its validation and size limit. The broadcast test opens real WebSocket clients and
 * subscribes them with signatures from server.push().
 */
#include <gtest/gtest.h>

#include "testing/factories.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// The path each WsClient opens on the test server's port.
constexpr const char* kPushPath = "/app/kvor-local?protocol=7&client=js&version=8.4.0&flash=false";

// Sends each route without credentials; every one must answer 401.
TEST(UserPreferences, RequireAuthentication) {
  TestServer server;
  EXPECT_EQ(server.get("/api/user-theme").status, 401u);
  EXPECT_EQ(server.get("/api/user-language").status, 401u);
  EXPECT_EQ(send(server, Verb::post, "/api/user-theme", Json{{"theme", "dark"}}).status, 401u);
  EXPECT_EQ(send(server, Verb::post, "/api/user-language", Json{{"language", "en"}}).status, 401u);
  EXPECT_EQ(server.get("/api/enterprise/preferences").status, 401u);
}

TEST(UserPreferences, ThemeIsValidatedAndStoredOnTheUsersRow) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  // A newly made user starts at "system".
  EXPECT_EQ(server.get("/api/user-theme", ana.auth()).json()["desktop_theme"], "system");
  // Every one of these must give 422 with an error keyed theme: an empty value, the wrong case, an
  // unknown name, and a value carrying SQL text.
  for (const auto* bad : {"", "Dark", "blue", "light; DROP TABLE users"}) {
    auto reply = send(server, Verb::post, "/api/user-theme", Json{{"theme", bad}}, ana.auth());
    EXPECT_EQ(reply.status, 422u) << bad;
    EXPECT_TRUE(reply.json()["errors"].contains("theme")) << reply.body;
  }
  // A number instead of text is refused as well.
  EXPECT_EQ(send(server, Verb::post, "/api/user-theme", Json{{"theme", 3}}, ana.auth()).status, 422u);
  ASSERT_EQ(send(server, Verb::post, "/api/user-theme", Json{{"theme", "dark"}}, ana.auth()).status, 200u);
  EXPECT_EQ(server.get("/api/user-theme", ana.auth()).json()["desktop_theme"], "dark");
  // /api/auth/me reports the same column under preferences, so it shows the change too.
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).json()["preferences"]["desktop_theme"], "dark");
  // Ana's change leaves bo's row at the default.
  EXPECT_EQ(server.get("/api/user-theme", bo.auth()).json()["desktop_theme"], "system");
}

TEST(UserPreferences, LanguageSpellingsAreNormalisedAndOthersRefused) {
  TestServer server;
  auto ana = make_user(server, "ana");
  // A new user's language starts as "pt_BR".
  EXPECT_EQ(server.get("/api/user-language", ana.auth()).json()["language"], "pt_BR");
  // Each pair is the spelling sent and the stored spelling read back. They are sent in order, so
  // each read checks the write just made.
  const std::pair<const char*, const char*> accepted[] = {{"en", "en"},       {"EN-us", "en"}, {"pt-BR", "pt_BR"},
                                                          {"pt_br", "pt_BR"}, {"en_GB", "en"}, {"PT-br", "pt_BR"}};
  for (const auto& [sent, stored] : accepted) {
    ASSERT_EQ(send(server, Verb::post, "/api/user-language", Json{{"language", sent}}, ana.auth()).status, 200u)
        << sent;
    EXPECT_EQ(server.get("/api/user-language", ana.auth()).json()["language"], stored) << sent;
  }
  // Neither "pt-PT" nor "english" fits a branch of stored_language, and the path and empty string
  // are refused too.
  for (const auto* bad : {"fr", "../../etc/passwd", "pt-PT", "english", ""}) {
    auto reply = send(server, Verb::post, "/api/user-language", Json{{"language", bad}}, ana.auth());
    EXPECT_EQ(reply.status, 422u) << bad;
  }
  // "pt_BR" comes from the last accepted pair, "PT-br", so none of the refused values changed the
  // row.
  EXPECT_EQ(server.get("/api/user-language", ana.auth()).json()["language"], "pt_BR");
}

// A change reaches the user's other windows but not the window that made it (X-Socket-ID),
// and never another user's channel. Frames arrive in order, so the acting window's next
// frame being the second change shows it never got the first.
TEST(UserPreferences, ChangesAreBroadcastToTheUsersOtherWindows) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  const auto mine = "private-user." + std::to_string(ana.id);
  const auto theirs = "private-user." + std::to_string(bo.id);
  // Two clients subscribe to ana's channel (the acting window and another window) and a third
  // subscribes to bo's.
  WsClient acting(server.port(), kPushPath), other(server.port(), kPushPath), stranger(server.port(), kPushPath);
  // established() returns each socket id, which is used both to sign the subscription and as
  // X-Socket-ID.
  const auto acting_id = acting.established(), other_id = other.established(), stranger_id = stranger.established();
  acting.subscribe(mine, server.push().sign(acting_id, mine));
  other.subscribe(mine, server.push().sign(other_id, mine));
  stranger.subscribe(theirs, server.push().sign(stranger_id, theirs));

  auto from_acting = ana.auth();
  // Marks the theme change as coming from the acting window, so that window is skipped by the
  // broadcast.
  from_acting["X-Socket-ID"] = acting_id;
  ASSERT_EQ(send(server, Verb::post, "/api/user-theme", Json{{"theme", "dark"}}, from_acting).status, 200u);
  // This request sends no X-Socket-ID, so every one of ana's subscribers receives the language
  // change.
  ASSERT_EQ(send(server, Verb::post, "/api/user-language", Json{{"language", "en"}}, ana.auth()).status, 200u);

  // The other window receives both changes, in the order they were made.
  auto first = other.next();
  EXPECT_EQ(first["event"], "user.preference.updated");
  EXPECT_EQ(first["channel"], mine);
  EXPECT_EQ(first["data"], (Json{{"type", "theme"}, {"value", "dark"}}));
  EXPECT_EQ(other.next()["data"], (Json{{"type", "language"}, {"value", "en"}}));
  // The acting window's first frame is already the language change, which shows it never received
  // the theme change.
  EXPECT_EQ(acting.next()["data"], (Json{{"type", "language"}, {"value", "en"}}));
  // The pong being the stranger's next frame shows that no preference event reached bo's channel.
  stranger.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
  EXPECT_EQ(stranger.next()["event"], "pusher:pong");

  // A refused value changes nothing and announces nothing.
  ASSERT_EQ(send(server, Verb::post, "/api/user-theme", Json{{"theme", "sepia"}}, ana.auth()).status, 422u);
  // The same ping check on the other window shows that the refused theme sent nothing.
  other.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
  EXPECT_EQ(other.next()["event"], "pusher:pong");
}

TEST(EnterprisePreferences, KeptPerMemberPerEnterpriseForMembersOnly) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto member = make_user(server, "member");
  auto stranger = make_user(server, "stranger");
  auto acme = make_enterprise(server, owner);
  auto other = make_enterprise(server, owner, "Other");
  add_member(server, acme, member, "member");
  auto in = [](const TestUser& user, const TestEnterprise& e) {
    auto headers = user.auth();
    headers["X-Enterprise-Id"] = e.uuid;
    return headers;
  };
  // A map with one section holding one key, the shape the client stores.
  const Json chat_full{{"chats_style", {{"card_painel_size", "full"}}}};

  auto fresh = server.get("/api/enterprise/preferences", in(member, acme));
  ASSERT_EQ(fresh.status, 200u) << fresh.body;
  // A member with no saved map gets an empty object.
  EXPECT_EQ(fresh.json()["data"], Json::object());
  ASSERT_EQ(send(server, Verb::put, "/api/enterprise/preferences", chat_full, in(member, acme)).status, 200u);
  EXPECT_EQ(server.get("/api/enterprise/preferences", in(member, acme)).json()["data"], chat_full);
  // Another member and another enterprise keep their own maps.
  EXPECT_EQ(server.get("/api/enterprise/preferences", in(owner, acme)).json()["data"], Json::object());
  EXPECT_EQ(server.get("/api/enterprise/preferences", in(owner, other)).json()["data"], Json::object());
  // The query parameter names the enterprise when the header is absent.
  EXPECT_EQ(server.get("/api/enterprise/preferences?enterprise_uuid=" + acme.uuid, member.auth()).json()["data"],
            chat_full);

  // A non-member and a member of a different enterprise get 403. No enterprise at all gives 422.
  EXPECT_EQ(server.get("/api/enterprise/preferences", in(stranger, acme)).status, 403u);
  EXPECT_EQ(send(server, Verb::put, "/api/enterprise/preferences", chat_full, in(stranger, acme)).status, 403u);
  EXPECT_EQ(server.get("/api/enterprise/preferences", in(member, other)).status, 403u);
  EXPECT_EQ(server.get("/api/enterprise/preferences", member.auth()).status, 422u);
}

TEST(EnterprisePreferences, TheMapIsValidatedAndSizeLimited) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto acme = make_enterprise(server, owner);
  auto headers = owner.auth();
  headers["X-Enterprise-Id"] = acme.uuid;
  const Json kept{{"my_tasks_style", {{"card_painel_size", "sidebar"}}}};
  // This time the map is sent under "preferences" rather than as the body. The refused bodies
  // below must leave it unchanged.
  ASSERT_EQ(send(server, Verb::put, "/api/enterprise/preferences", Json{{"preferences", kept}}, headers).status, 200u);

  // 10 sections of 10 values of 200 characters each: every value is under 255 and the counts are
  // under 64. Only the serialised size, over 20,000 bytes, is above the 16,384-byte limit.
  Json huge = Json::object();
  for (int i = 0; i < 10; ++i) {
    Json section = Json::object();
    for (int k = 0; k < 10; ++k) section["k" + std::to_string(k)] = std::string(200, 'x');
    huge["s" + std::to_string(i)] = section;
  }
  // Each body fails a different check: an array instead of an object, a section that is not an
  // object, a nested value, an invalid section name, and a 300-character value.
  const Json refused[] = {
      Json{{"preferences", Json::array({1, 2})}},
      Json{{"chats_style", "full"}},
      Json{{"chats_style", {{"card_painel_size", {{"nested", true}}}}}},
      Json{{"bad name!", {{"card_painel_size", "full"}}}},
      Json{{"chats_style", {{"card_painel_size", std::string(300, 'x')}}}},
      huge,
  };
  for (const auto& body : refused) {
    auto reply = send(server, Verb::put, "/api/enterprise/preferences", body, headers);
    EXPECT_EQ(reply.status, 422u) << body.dump().substr(0, 80);
    EXPECT_TRUE(reply.json()["errors"].contains("preferences")) << reply.body.substr(0, 200);
  }
  // After all the refusals, the map saved first is still what reads back.
  EXPECT_EQ(server.get("/api/enterprise/preferences", headers).json()["data"], kept);
}

}  // namespace
}  // namespace kvor::testing
