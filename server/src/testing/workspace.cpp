/*
 * Builds boards for tests through the workspace store functions and direct SQL, then reads them
 * back either as a user sees them over HTTP or as they are stored. make_board chains the user,
 * enterprise and environment factories. Cards go into columns made by make_pipeline.
 * stored_positions and keyed work together to check that each live placement in a column has its
 * own ascending sort_card.
 */
#include "testing/workspace.hpp"

#include "modules/workspace/store.hpp"

namespace kvor::testing {

TestBoard make_board(TestServer& server) {
  // acme and env are filled in afterwards, because each one needs the value made before it.
  TestBoard b{make_user(server, "owner"), {}, {}};
  b.acme = make_enterprise(server, b.owner);
  b.env = make_environment(server, b.acme, b.owner);
  return b;
}

TestEnvironment make_environment(TestServer& server, const TestEnterprise& enterprise, const TestUser& creator,
                                 const std::string& name, const std::string& privacy) {
  return server.db().with([&](db::Connection& db) {
    // create_environment returns only the id, so the uuid is read back.
    const auto id = workspace::create_environment(db, enterprise.id, creator.id, name, privacy);
    return TestEnvironment{id, db.query_one("SELECT uuid FROM environments WHERE id = ?", {id})->text("uuid"),
                           enterprise.id};
  });
}

void grant(TestServer& server, const TestEnvironment& environment, const TestUser& user, const std::string& level) {
  server.db().with([&](db::Connection& db) {
    // With OR REPLACE, a row that clashes on a unique key is replaced rather than refused.
    db.exec(
        "INSERT OR REPLACE INTO environment_permissions (environment_id, user_id, role_environment) VALUES (?, ?, ?)",
        {environment.id, user.id, level});
  });
}

std::int64_t make_pipeline(TestServer& server, const TestEnvironment& environment, const std::string& name) {
  return server.db().with([&](db::Connection& db) { return workspace::create_pipeline(db, environment.id, name); });
}

TestCard make_card(TestServer& server, const TestEnvironment& environment, std::int64_t pipeline_id,
                   const TestUser& creator, const std::string& title, bool is_private) {
  return server.db().with([&](db::Connection& db) {
    // Only these fields are set; every other NewCard member keeps its default.
    workspace::NewCard card;
    card.enterprise_id = environment.enterprise_id;
    card.environment_id = environment.id;
    card.pipeline_id = pipeline_id;
    card.user_id = creator.id;
    card.title = title;
    card.is_private = is_private;
    const auto created = workspace::create_card(db, card);
    // The returned pivot id is the card's placement in its column, which card-order requests refer
    // to.
    return TestCard{created.card_id, created.pivot_id,
                    db.query_one("SELECT uuid FROM cards WHERE id = ?", {created.card_id})->text("uuid")};
  });
}

void assign(TestServer& server, const TestCard& card, const TestUser& user) {
  server.db().with([&](db::Connection& db) {
    // With OR IGNORE, assigning the same user twice is not an error wherever the pair is
    // constrained.
    db.exec("INSERT OR IGNORE INTO responsables (card_id, user_id) VALUES (?, ?)", {card.id, user.id});
  });
}

std::vector<std::string> column_titles(TestServer& server, const TestUser& user, std::int64_t pipeline_id) {
  // Asks for 100 cards per page, so a column with more cards than that shows only the first 100.
  auto reply = server.get("/api/pipeline/cards/" + std::to_string(pipeline_id) + "?per_page=100", user.auth());
  std::vector<std::string> titles;
  // A failed request comes back as the single title "HTTP 403" (for example), so a comparison with
  // the expected titles fails and shows the status.
  if (reply.status != 200) return {"HTTP " + std::to_string(reply.status)};
  const auto body = reply.json();
  for (const auto& item : body["card_pivot"]["data"]) titles.push_back(item["card"]["title"].get<std::string>());
  return titles;
}

std::vector<std::int64_t> stored_positions(TestServer& server, std::int64_t pipeline_id) {
  return server.db().with([&](db::Connection& db) {
    std::vector<std::int64_t> positions;
    for (const auto& row :
         db.query("SELECT p.sort_card FROM card_pivots p JOIN cards c ON c.id = p.card_id WHERE p.pipeline_id = ? AND "
                  "c.deleted_at IS NULL ORDER BY p.sort_card",
                  {pipeline_id}))
      positions.push_back(row.is_null("sort_card") ? -1 : row.integer("sort_card"));
    return positions;
  });
}

// Examples: {1,2,5} with count 3 is true; {-1,1,2} is false (an unplaced card); {1,1,2} is false
// (a shared key); any size other than count is false.
bool keyed(const std::vector<std::int64_t>& positions, std::size_t count) {
  if (positions.size() != count) return false;
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (positions[i] == -1 || (i > 0 && positions[i] <= positions[i - 1])) return false;
  return true;
}

}  // namespace kvor::testing
