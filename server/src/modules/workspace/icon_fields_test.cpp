/*
 * Drives every icon-bearing route of the workspace API through one table of accepted and refused
 * icons, then checks both the answers and what the database ends up holding. A test server gets a
 * board with an owner, a column and a folder made beforehand, so the edit routes have existing
 * targets. Each route entry builds its own otherwise valid body around the icon under test and
 * names the field and answer member to inspect. Accepted icons must come back stored verbatim;
 * refused ones must give 422 with an error keyed by that field. A final scan of the three tables
 * confirms no refused value was written.
 */
#include <gtest/gtest.h>

#include <functional>

#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Every route that stores an icon (environments, columns, folders) takes one emoji or an
// empty text, and refuses anything else with a field error, storing nothing.
TEST(IconFields, EveryIconRouteTakesOneEmojiAndRefusesTheRest) {
  TestServer server;
  auto board = make_board(server);
  const auto& owner = board.owner;
  const auto column = make_pipeline(server, board.env, "A fazer");
  // The folder is made with an empty emoji only so the edit-folder route has an id to target; 201
  // is asserted because folder_id is read from this answer.
  auto folder = send(server, Verb::post, "/api/folder",
                     Json{{"name", "Pasta"}, {"parent_id", nullptr}, {"enterprise_id", board.acme.id}, {"emoji", ""}},
                     owner.auth());
  ASSERT_EQ(folder.status, 201u) << folder.body;
  const auto folder_id = std::to_string(folder.json()["folder"]["id"].get<std::int64_t>());
  const auto env_id = std::to_string(board.env.id);

  // One icon route: its verb and target, a builder wrapping an icon in a body the route otherwise
  // accepts, the field the icon travels in (photo for environments and columns, emoji for
  // folders), and the answer member it is read back from.
  struct Route {
    const char* what;
    Verb verb;
    std::string target;
    std::function<Json(const std::string&)> body;
    const char* field;
    const char* record;  // the answer's member holding the stored record
  };
  // Edit routes hit one record, so each accepted icon overwrites the previous one; create routes
  // add a new record for each accepted icon.
  const std::vector<Route> routes = {
      {"create environment", Verb::post, "/api/environment",
       [&](const std::string& icon) {
         return Json{{"name", "Novo"}, {"enterprise_id", board.acme.id}, {"permission", "public"},
                     {"photo", icon},  {"folder_id", nullptr},           {"lead", true},
                     {"color", ""}};
       },
       "photo", "environment"},
      {"edit environment", Verb::put, "/api/environment/" + env_id,
       [](const std::string& icon) {
         return Json{{"photo", icon}};
       },
       "photo", "environment"},
      {"environment colour or emoji", Verb::put, "/api/environment/color/emoji",
       [&](const std::string& icon) {
         return Json{{"id", board.env.id}, {"color", nullptr}, {"photo", icon}};
       },
       "photo", "environment"},
      {"create column", Verb::post, "/api/pipeline",
       [&](const std::string& icon) {
         return Json{{"name", "Coluna"}, {"environment_id", board.env.id}, {"color", ""}, {"photo", icon}};
       },
       "photo", "pipeline"},
      {"edit column", Verb::put, "/api/pipeline/" + std::to_string(column),
       [](const std::string& icon) {
         return Json{{"photo", icon}};
       },
       "photo", "pipeline"},
      {"create folder", Verb::post, "/api/folder",
       [&](const std::string& icon) {
         return Json{{"name", "Outra"}, {"parent_id", nullptr}, {"enterprise_id", board.acme.id}, {"emoji", icon}};
       },
       "emoji", "folder"},
      {"edit folder", Verb::put, "/api/folder/" + folder_id,
       [](const std::string& icon) {
         return Json{{"emoji", icon}};
       },
       "emoji", "folder"},
  };

  // Accepted values are single emoji made of several code points (flag pair, skin tone, joined
  // family, variation selectors, keycap), plus the empty text that clears the icon.
  const std::vector<std::string> accepted = {
      "🚀", "🔒", "🇧🇷", "👍🏽", "👨‍👩‍👧‍👦", "🏳️‍🌈", "#️⃣", "❤️", ""};
  // Refused values include plain words, two emoji with or without a space, markup, an HTML entity
  // and a lone regional indicator, so a check on the first character alone would not be enough.
  const std::vector<std::string> refused = {"W64WWWWWWWWWWWWW", "__proto__", "foguete", "🚀✨", "🚀 🚀",
                                            "<img src=x>",      "&#128640;", "🇧"};
  for (const auto& route : routes) {
    for (const auto& icon : accepted) {
      auto reply = send(server, route.verb, route.target, route.body(icon), owner.auth());
      // Creates answer 201 and edits 200, so either counts; ASSERT stops at the first failure,
      // since later checks read stored state.
      ASSERT_TRUE(reply.status == 200u || reply.status == 201u) << route.what << " " << icon << ": " << reply.body;
      EXPECT_EQ(reply.json()[route.record][route.field], icon) << route.what;
    }
    for (const auto& icon : refused) {
      auto reply = send(server, route.verb, route.target, route.body(icon), owner.auth());
      EXPECT_EQ(reply.status, 422u) << route.what << " " << icon << ": " << reply.body;
      // The error object must be keyed by the same field the icon was sent in.
      EXPECT_TRUE(reply.json()["errors"].contains(route.field)) << route.what << " " << icon << ": " << reply.body;
    }
  }
  // Nothing refused was stored: each record still holds the last accepted value (none).
  server.db().with([&](db::Connection& db) {
    for (const auto& [table, column_name] :
         {std::pair{"environments", "photo"}, {"pipelines", "photo"}, {"folders", "emoji"}}) {
      auto rows = db.query(std::string{"SELECT "} + column_name + " AS icon FROM " + table, {});
      for (const auto& row : rows) {
        const auto icon = row.text("icon");
        EXPECT_TRUE(icon.empty() || std::find(accepted.begin(), accepted.end(), icon) != accepted.end())
            << table << ": " << icon;
      }
    }
  });
}

}  // namespace
}  // namespace kvor::testing
