#include <gtest/gtest.h>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

constexpr const char* kPush = "/app/kvor-local?protocol=7";

/// A window listening on a user's own channel.
struct Window {
  WsClient ws;
  explicit Window(TestServer& server, const TestUser& user) : ws(server.port(), kPush) {
    const auto socket = ws.established();
    const auto channel = "private-user." + std::to_string(user.id);
    ws.subscribe(channel, server.push().sign(socket, channel));
  }
  /// The next frame's event name and data.
  std::pair<std::string, Json> next() {
    auto frame = ws.next();
    return {frame.value("event", ""), frame.value("data", Json::object())};
  }
};

// A private task on no board: its creator and its assignee read and edit it by their roles,
// everybody else (an admin included) is refused as if it did not exist; its creation, updates,
// role change, child and deletion reach exactly those two users, on their own channels.
TEST(PrivateTask, ReadAndWrittenByItsPeopleOnlyAndToldOnlyToThem) {
  TestServer server;
  auto b = make_board(server);
  auto mila = make_user(server, "mila"), marco = make_user(server, "marco"), admin = make_user(server, "admin");
  add_member(server, b.acme, mila, "member");
  add_member(server, b.acme, marco, "member");
  add_member(server, b.acme, admin, "admin");
  grant(server, b.env, mila, "edit");
  grant(server, b.env, marco, "edit");
  Window owner_window(server, b.owner), mila_window(server, mila), marco_window(server, marco);

  auto created = send(server, Verb::post, "/api/card/create-private-card",
                      Json{{"title", "Plan"}, {"enterprise_id", b.acme.id}, {"user_id", mila.id}, {"role", "comment"}},
                      b.owner.auth());
  ASSERT_EQ(created.status, 201u) << created.body;
  const auto id = created.json()["card"]["id"].get<std::int64_t>();
  const auto uuid = created.json()["card"]["uuid"].get<std::string>();
  for (auto* window : {&owner_window, &mila_window}) {
    auto [event, data] = window->next();
    EXPECT_EQ(event, "card.created");
    EXPECT_EQ(data["card_id"], id);
    EXPECT_TRUE(data["environment_id"].is_null());
    EXPECT_EQ(data["seq"], 1);
  }

  struct Read {
    const TestUser* who;
    unsigned status;
  };
  for (const auto& target : {std::to_string(id), uuid})
    for (const auto& r : {Read{&b.owner, 200u}, Read{&mila, 200u}, Read{&marco, 404u}, Read{&admin, 404u}}) {
      auto reply = server.get("/api/card/" + target, r.who->auth());
      EXPECT_EQ(reply.status, r.status) << target << " " << r.who->email << ": " << reply.body;
    }

  const auto rename = [&](const TestUser& who, const std::string& title) {
    return send(server, Verb::put, "/api/card/" + uuid, Json{{"title", title}}, who.auth()).status;
  };
  EXPECT_EQ(rename(mila, "Mine"), 403u);  // "comment" does not edit
  EXPECT_EQ(rename(marco, "Mine"), 404u);
  EXPECT_EQ(send(server, Verb::patch, "/api/responsablecard/" + std::to_string(id) + "/user/" + std::to_string(mila.id),
                 Json{{"role", "edit"}}, mila.auth())
                .status,
            403u);
  ASSERT_EQ(send(server, Verb::patch, "/api/responsablecard/" + std::to_string(id) + "/user/" + std::to_string(mila.id),
                 Json{{"role", "edit"}}, b.owner.auth())
                .status,
            200u);
  for (auto* window : {&owner_window, &mila_window}) {
    auto [event, data] = window->next();
    EXPECT_EQ(event, "private_card.role_updated");
    EXPECT_EQ(data["card_id"], id);
    EXPECT_EQ(data["user_id"], mila.id);
    EXPECT_EQ(data["role"], "edit");
  }
  EXPECT_EQ(rename(mila, "Our plan"), 200u);
  for (auto* window : {&owner_window, &mila_window}) {
    auto [event, data] = window->next();
    EXPECT_EQ(event, "card.updated");
    EXPECT_EQ(data["card"]["title"], "Our plan");
    EXPECT_EQ(window->next().first, "card.history_appended");
  }

  // A child: only the task's people hear of it, and the board's channel carries nothing.
  auto child = send(server, Verb::post, "/api/card",
                    Json{{"title", "Step"}, {"environment_id", b.env.id}, {"parent_card_id", id}}, mila.auth());
  ASSERT_EQ(child.status, 201u) << child.body;
  for (auto* window : {&owner_window, &mila_window}) {
    auto [event, data] = window->next();
    EXPECT_EQ(event, "private_card.child_created");
    EXPECT_EQ(data["parent_card_id"], id);
  }
  EXPECT_EQ(server.get("/api/card/" + std::to_string(child.json()["card_id"].get<std::int64_t>()), marco.auth()).status,
            404u);

  ASSERT_EQ(send(server, Verb::delete_, "/api/card/" + std::to_string(id), nullptr, b.owner.auth()).status, 200u);
  for (auto* window : {&owner_window, &mila_window}) {
    auto [event, data] = window->next();
    EXPECT_EQ(event, "card.deleted");
    EXPECT_EQ(data["card_id"], id);
  }
  // Marco's first frame is a later change of his own: nothing about the task reached him.
  ASSERT_EQ(send(server, Verb::post, "/api/card/create-private-card",
                 Json{{"title", "Marco's"}, {"enterprise_id", b.acme.id}}, marco.auth())
                .status,
            201u);
  auto [event, data] = marco_window.next();
  EXPECT_EQ(event, "card.created");
  EXPECT_EQ(data["card"]["title"], "Marco's");
}

}  // namespace
}  // namespace kvor::testing
