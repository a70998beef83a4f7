// Revocation reaches open push sockets: a socket let into a channel through
// /api/broadcasting/auth stops receiving that channel's events as soon as the token that let
// it in is signed out, the password is reset, or the user loses access to the channel.
#include <gtest/gtest.h>

#include "modules/push/broadcasting.hpp"
#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

constexpr const char* kPath = "/app/kvor-local?protocol=7&client=js&version=8.4.0&flash=false";

/// A push connection subscribed to channels with signatures asked for by a bearer token.
struct Subscriber {
  WsClient ws;
  std::string id;
  Subscriber(TestServer& server, const std::string& token, const std::vector<std::string>& channels)
      : ws(server.port(), kPath), id(ws.established()) {
    for (const auto& channel : channels) {
      auto reply = send(server, Verb::post, "/api/broadcasting/auth",
                        Json{{"socket_id", id}, {"channel_name", channel}}, {{"Authorization", "Bearer " + token}});
      EXPECT_EQ(reply.status, 200u) << reply.body;
      ws.subscribe(channel, reply.json()["auth"].get<std::string>());
    }
  }
  Json next() { return ws.next(); }
  /// Whether the socket's next frame is the answer to a ping: nothing was sent before it.
  bool nothing_pending() {
    ws.send(Json{{"event", "pusher:ping"}, {"data", Json::object()}});
    return ws.next()["event"] == "pusher:pong";
  }
};

std::string sign_in(TestServer& server, const TestUser& user) {
  auto reply = send(server, Verb::post, "/api/auth", Json{{"email", user.email}, {"password", user.password}});
  EXPECT_EQ(reply.status, 200u) << reply.body;
  return reply.json()["token"].get<std::string>();
}

void card_event(TestServer& server, const TestEnvironment& env, int n) {
  server.push().broadcast({env.channel()}, "card.updated", Json{{"n", n}});
}

TEST(PushRevocation, SigningOutClosesThatTokensSocketsAndNoOther) {
  TestServer server;
  auto b = make_board(server);
  const auto second = sign_in(server, b.owner);  // the same person on another device
  Subscriber here(server, b.owner.token, {b.env.channel(), "private-user." + std::to_string(b.owner.id)});
  Subscriber there(server, second, {b.env.channel()});

  EXPECT_EQ(send(server, Verb::post, "/api/auth/logout", Json::object(), b.owner.auth()).status, 200u);
  card_event(server, b.env, 1);
  EXPECT_EQ(here.next(), (Json{{"closed", 4009}}));
  EXPECT_EQ(server.push().subscriber_count(b.env.channel()), 1u);
  auto got = there.next();
  EXPECT_EQ(got["event"], "card.updated");
  EXPECT_EQ(got["data"]["n"], 1);
}

TEST(PushRevocation, AResetPasswordClosesEverySocketOfTheAccount) {
  TestServer server;
  auto b = make_board(server);
  auto other = make_user(server, "other");
  add_member(server, b.acme, other, "member");
  Subscriber one(server, b.owner.token, {b.env.channel()});
  Subscriber two(server, sign_in(server, b.owner), {b.env.channel()});
  Subscriber bystander(server, other.token, {b.env.channel()});

  send(server, Verb::post, "/api/auth/reset-password", Json{{"email", b.owner.email}});
  const auto code = last_mail(server, b.owner.email, "reset").first;
  auto changed = send(server, Verb::post, "/api/auth/change-password",
                      Json{{"token_reset_password", code}, {"email", b.owner.email}, {"password", "brand-new-9"}});
  ASSERT_EQ(changed.status, 200u) << changed.body;
  card_event(server, b.env, 2);
  EXPECT_EQ(one.next(), (Json{{"closed", 4009}}));
  EXPECT_EQ(two.next(), (Json{{"closed", 4009}}));
  EXPECT_EQ(bystander.next()["data"]["n"], 2);
}

TEST(PushRevocation, APasswordChangeEndsTheOtherSessionsOnlyWhenAsked) {
  struct Case {
    std::string name;
    Json body;
    unsigned status;
    bool others_end;
  };
  const std::vector<Case> cases{
      {"wrong current password", Json{{"passwordCurrent", "not-mine-1"}, {"passwordNew", "brand-new-9"}}, 422, false},
      {"keeping the others", Json{{"passwordNew", "brand-new-9"}, {"logout_others", false}}, 200, false},
      {"ending the others", Json{{"passwordNew", "brand-new-9"}, {"logout_others", true}}, 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    auto b = make_board(server);
    const auto second_token = sign_in(server, b.owner);
    Subscriber mine(server, b.owner.token, {b.env.channel()});
    Subscriber other_window(server, second_token, {b.env.channel()});
    Json body = c.body;
    if (!body.contains("passwordCurrent")) body["passwordCurrent"] = b.owner.password;
    auto changed = send(server, Verb::put, "/api/user/change-password", body, {{"Authorization", "Bearer " + b.owner.token}});
    ASSERT_EQ(changed.status, c.status) << changed.body;
    card_event(server, b.env, 3);
    EXPECT_EQ(mine.next()["data"]["n"], 3);
    if (c.others_end) {
      EXPECT_EQ(other_window.next(), (Json{{"closed", 4009}}));
      EXPECT_EQ(send(server, Verb::get, "/api/auth/me", Json(), {{"Authorization", "Bearer " + second_token}}).status, 401u);
    } else {
      EXPECT_EQ(other_window.next()["data"]["n"], 3);
      EXPECT_EQ(send(server, Verb::get, "/api/auth/me", Json(), {{"Authorization", "Bearer " + second_token}}).status, 200u);
    }
    // the new password signs in only when the change was made
    const auto fresh = send(server, Verb::post, "/api/auth", Json{{"email", b.owner.email}, {"password", "brand-new-9"}});
    EXPECT_EQ(fresh.status, c.status == 200 ? 200u : 401u) << fresh.body;
  }
}

// Each change takes the member's access away in the database, as the module that makes it
// does, then re-checks the affected channels after the commit.
TEST(PushRevocation, ALostChannelStopsAtOnceWhileTheRestGoesOn) {
  struct Case {
    std::string name;
    std::function<void(db::Connection&, const TestBoard&, const TestUser&)> change;
    bool keeps_enterprise;  // the member still receives the enterprise channel
  };
  const std::vector<Case> cases{
      {"removed from the enterprise",
       [](db::Connection& db, const TestBoard& b, const TestUser& m) {
         db.exec("DELETE FROM memberships WHERE enterprise_id = ? AND user_id = ?", {b.acme.id, m.id});
       },
       false},
      {"board made private",
       [](db::Connection& db, const TestBoard& b, const TestUser&) {
         db.exec("UPDATE environments SET privacy = 'private' WHERE id = ?", {b.env.id});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    auto b = make_board(server);
    auto member = make_user(server, "member");
    add_member(server, b.acme, member, "member");
    const std::string enterprise = "private-enterprise." + std::to_string(b.acme.id);
    Subscriber owner(server, b.owner.token, {b.env.channel()});
    Subscriber removed(server, member.token, {b.env.channel(), enterprise});

    server.db().with([&](db::Connection& db) { c.change(db, b, member); });
    const auto ended = modules::push::recheck(server.context(), modules::push::enterprise_channels(b.acme.id));
    EXPECT_EQ(ended, c.keeps_enterprise ? 1u : 2u);

    card_event(server, b.env, 3);
    server.push().broadcast({enterprise}, "enterprise.updated", Json{{"n", 4}});
    EXPECT_EQ(owner.next()["data"]["n"], 3);
    if (c.keeps_enterprise) {
      EXPECT_EQ(removed.next()["event"], "enterprise.updated");
    }
    EXPECT_TRUE(removed.nothing_pending());  // open, but the board's event never came
    // Asking again for the lost channel's signature is refused.
    auto again = send(server, Verb::post, "/api/broadcasting/auth",
                      Json{{"socket_id", removed.id}, {"channel_name", b.env.channel()}}, member.auth());
    EXPECT_EQ(again.status, 403u);
  }
}

}  // namespace
}  // namespace kvor::testing
