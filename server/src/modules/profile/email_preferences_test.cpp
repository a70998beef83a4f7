// E-mail notification preferences over HTTP: per user and enterprise, members only, every
// field checked against its values, partial saves merged into the stored record.
#include <gtest/gtest.h>

#include "modules/profile/email_preferences.hpp"
#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Builds the headers for a call scoped to one enterprise: the user's auth headers plus
// X-Enterprise-Id set to the enterprise uuid. This lets a test make the header and the query name
// different enterprises.
std::map<std::string, std::string> scoped(const TestUser& user, const TestEnterprise& enterprise) {
  auto headers = user.auth();
  headers["X-Enterprise-Id"] = enterprise.uuid;
  return headers;
}

// Reads the user's record in one enterprise through the GET route and returns its "data" member. A
// status other than 200 fails the expectation, but the test carries on with whatever "data" the
// body held.
Json read(TestServer& server, const TestUser& user, const TestEnterprise& enterprise) {
  auto reply = server.get("/api/notification-preferences?enterprise_uuid=" + enterprise.uuid, scoped(user, enterprise));
  EXPECT_EQ(reply.status, 200u) << reply.body;
  return reply.json()["data"];
}

// No credentials gives 401. Eve, who is not a member, gets 403 both reading and saving. A member
// whose header names acme while the query names other gets 422.
TEST(EmailPreferences, RequiresAuthenticationAndMembership) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto eve = make_user(server, "eve");
  auto acme = make_enterprise(server, ana);
  EXPECT_EQ(server.get("/api/notification-preferences?enterprise_uuid=" + acme.uuid).status, 401u);
  EXPECT_EQ(server.get("/api/notification-preferences?enterprise_uuid=" + acme.uuid, scoped(eve, acme)).status, 403u);
  EXPECT_EQ(send(server, Verb::post, "/api/notification-preferences", Json{{"work_completed", false}}, scoped(eve, acme))
                .status,
            403u);
  // The address and the header must name the same enterprise.
  auto other = make_enterprise(server, ana, "Other");
  EXPECT_EQ(server.get("/api/notification-preferences?enterprise_uuid=" + other.uuid, scoped(ana, acme)).status, 422u);
}

// Two saves to acme each send only some fields, and the second must not reset the fields of the
// first. beta, another enterprise of the same user, keeps the defaults throughout.
TEST(EmailPreferences, PartialSavesMergePerEnterpriseOverTheDefaults) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto acme = make_enterprise(server, ana);
  auto beta = make_enterprise(server, ana, "Beta");
  EXPECT_EQ(read(server, ana, acme), modules::profile::default_email_preferences());

  // The address is sent with spaces around it and is expected back trimmed.
  auto general = send(server, Verb::post, "/api/notification-preferences",
                      Json{{"preferred_notification_email", "  alertas@example.com "}, {"email_task_limit", 25}},
                      scoped(ana, acme));
  ASSERT_EQ(general.status, 200u) << general.body;
  ASSERT_EQ(send(server, Verb::post, "/api/notification-preferences",
                 Json{{"summary_interval", 60}, {"summary_morning", false}, {"summary_times", {"07:30", "21:05"}}},
                 scoped(ana, acme))
                .status,
            200u);
  auto record = read(server, ana, acme);
  EXPECT_EQ(record["preferred_notification_email"], "alertas@example.com");
  EXPECT_EQ(record["email_task_limit"], 25);
  EXPECT_EQ(record["summary_interval"], 60);
  EXPECT_EQ(record["summary_morning"], false);
  EXPECT_EQ(record["summary_times"], Json({"07:30", "21:05"}));
  EXPECT_EQ(record["work_completed"], true);  // untouched fields keep their value
  // Saving in acme leaves the user's record in beta untouched.
  EXPECT_EQ(read(server, ana, beta), modules::profile::default_email_preferences());

  // An empty address and an empty list go back to "none".
  ASSERT_EQ(send(server, Verb::post, "/api/notification-preferences",
                 Json{{"preferred_notification_email", " "}, {"summary_times", Json::array()}}, scoped(ana, acme))
                .status,
            200u);
  // After blanking, the address and the times read back null while email_task_limit keeps the 25
  // from the first save, so clearing works per field.
  record = read(server, ana, acme);
  EXPECT_TRUE(record["preferred_notification_email"].is_null());
  EXPECT_TRUE(record["summary_times"].is_null());
  EXPECT_EQ(record["email_task_limit"], 25);
}

TEST(EmailPreferences, ValuesOutsideTheirListsAreRefusedAndNothingIsStored) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto acme = make_enterprise(server, ana);
  // Each case holds a body and the field its 422 "errors" must name. They cover values out of
  // their lists, a number or boolean sent as text, a malformed or over-long address, times out of
  // range, missing a leading zero, duplicated or too many, and an unknown field. The last case
  // pairs a valid field with a bad one.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"email_task_limit", 7}}, "email_task_limit"},
      {Json{{"email_task_limit", "5"}}, "email_task_limit"},
      {Json{{"summary_interval", 45}}, "summary_interval"},
      {Json{{"summary_interval", -30}}, "summary_interval"},
      {Json{{"work_completed", "yes"}}, "work_completed"},
      {Json{{"preferred_notification_email", "not an address"}}, "preferred_notification_email"},
      {Json{{"preferred_notification_email", std::string(250, 'a') + "@x.io"}}, "preferred_notification_email"},
      {Json{{"summary_times", {"24:00"}}}, "summary_times"},
      {Json{{"summary_times", {"7:30"}}}, "summary_times"},
      {Json{{"summary_times", {"07:30", "07:30"}}}, "summary_times"},
      {Json{{"summary_times", Json(std::vector<std::string>(25, "08:00"))}}, "summary_times"},
      {Json{{"is_admin", true}}, "is_admin"},
      {Json{{"summary_daily", false}, {"email_task_limit", 99}}, "email_task_limit"},
  };
  for (const auto& [body, field] : cases) {
    auto reply = send(server, Verb::post, "/api/notification-preferences", body, scoped(ana, acme));
    EXPECT_EQ(reply.status, 422u) << body.dump();
    EXPECT_TRUE(reply.json()["errors"].contains(field)) << reply.body;
  }
  // The record still equals the defaults, so no refused body, not even the valid summary_daily of
  // the last case, stored any part of itself.
  EXPECT_EQ(read(server, ana, acme), modules::profile::default_email_preferences());
}

}  // namespace
}  // namespace kvor::testing
