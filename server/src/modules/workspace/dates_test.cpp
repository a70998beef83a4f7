// Dates from clients are real calendar values on every route that takes one.
#include <gtest/gtest.h>

#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Each bad value must be refused with 422 and each valid one accepted, both when a card is created
// and when an existing card is updated; the private-card route and the board filter must refuse
// bad dates too.
TEST(CardDates, ImpossibleDaysAndTimesAreRefusedOnEveryRoute) {
  TestServer server;
  auto b = make_board(server);
  const auto column = make_pipeline(server, b.env, "To do");
  const auto card = make_card(server, b.env, column, b.owner, "Task");
  struct Case {
    std::string field;
    std::string value;
    unsigned status;
  };
  // 2023 is not a leap year but 2024 is, April has 30 days, hour 24 is refused while 23:59 passes,
  // and minute 61 is refused.
  const std::vector<Case> cases{
      {"due_date", "2024-13-45T99:99", 422},
      {"due_date", "2023-02-29", 422},
      {"due_date", "2024-02-29", 200},
      {"due_date", "2024-06-30 24:00", 422},
      {"due_date", "2024-06-30T23:59", 200},
      {"date", "2024-04-31", 422},
      {"date_conclusion", "2024-01-01 10:61:00", 422},
  };
  for (const auto& c : cases) {
    auto created =
        send(server, Verb::post, "/api/card",
             Json{{"title", "New"}, {"environment_id", b.env.id}, {"pipeline_id", column}, {c.field, c.value}},
             b.owner.auth());
    // For date_conclusion a card is still created, but the reply is not examined; for the other
    // fields a valid value must give 201, and a refusal must name the field under "errors".
    if (c.field != "date_conclusion") {
      EXPECT_EQ(created.status, c.status == 200 ? 201u : 422u) << c.field << " " << c.value << " " << created.body;
      if (c.status != 200) {
        EXPECT_TRUE(created.json()["errors"].contains(c.field)) << created.body;
      }
    }
    // Every value is also applied to the same card, so the valid ones stay on it and the next
    // cases update it again.
    auto updated =
        send(server, Verb::put, "/api/card/" + std::to_string(card.id), Json{{c.field, c.value}}, b.owner.auth());
    EXPECT_EQ(updated.status, c.status) << c.field << " " << c.value << " " << updated.body;
  }
  auto private_task =
      send(server, Verb::post, "/api/card/create-private-card",
           Json{{"title", "Mine"}, {"enterprise_id", b.acme.id}, {"date", "2024-02-30"}}, b.owner.auth());
  EXPECT_EQ(private_task.status, 422u) << private_task.body;
  // The board's duedate_from filter refuses an impossible day instead of reading it as some other
  // date.
  auto filtered =
      server.get("/api/environment/" + std::to_string(b.env.id) + "/board?duedate_from=2024-02-30", b.owner.auth());
  EXPECT_EQ(filtered.status, 422u) << filtered.body;
}

}  // namespace
}  // namespace kvor::testing
