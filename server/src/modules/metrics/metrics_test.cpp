#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

// Public: the sign-in screen polls it before anyone is signed in.
TEST(SystemCardCount, IsPublicAndZeroUntilACounterIsInstalled) {
  TestServer server;
  auto reply = server.get("/api/metrics/system-card-count");
  ASSERT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.json(), (http::Json{{"system_card_count", 0}}));
}

TEST(SystemCardCount, AnswersWithTheInstalledCounter) {
  TestServer server;
  // What the cards module does when it registers; counted from a table that exists here.
  server.context().metrics.card_count = [](db::Connection& db) {
    return db.query_one("SELECT COUNT(*) AS n FROM users")->integer("n");
  };
  make_user(server, "ana");
  make_user(server, "bo");
  EXPECT_EQ(server.get("/api/metrics/system-card-count").json()["system_card_count"], 2);
}

}  // namespace
}  // namespace kvor::testing
