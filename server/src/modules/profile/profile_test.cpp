/*
 * Tests the profile routes through a TestServer. They cover the time-zone check on its own, saving
 * one's own profile fields, refusing bad input with nothing stored, the per-enterprise avatar
 * colour for members only, and the two-step proof of a new e-mail or phone. Codes are read back
 * from the outbox with last_mail, because the request replies never carry them.
 */
#include <gtest/gtest.h>

#include "modules/profile/profile.hpp"
#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// The user's own record path, used both for the PUT and by profile_of.
std::string user_path(const TestUser& user) {
  return "/api/user/" + std::to_string(user.id);
}

// Reads the record with a GET on the user's path and returns its "user" member.
Json profile_of(TestServer& server, const TestUser& user) {
  return server.get(user_path(user), user.auth()).json()["user"];
}

// Every accepted name is a real zone file. The refused ones cover path tricks (".." segments, an
// absolute path, empty or doubled segments, a trailing '/'), the database's non-zone tables, a
// space, more than two '/', and an unknown region.
TEST(Profile, TimeZoneNamesAreCheckedAgainstTheDatabaseAndNeverReadAsPaths) {
  for (const auto* zone : {"UTC", "America/Sao_Paulo", "Europe/Lisbon", "Asia/Kolkata", "America/Argentina/Salta"})
    EXPECT_TRUE(modules::profile::known_time_zone(zone)) << zone;
  for (const auto* zone : {"", "Mars/Olympus", "America/", "/etc/passwd", "../../etc/passwd", "America/../../etc/passwd",
                           "America/Sao_Paulo/", "zone.tab", "iso3166.tab", "America//Sao_Paulo", "a/b/c/d",
                           "America/Sao Paulo"})
    EXPECT_FALSE(modules::profile::known_time_zone(zone)) << zone;
}

// The name is sent padded with spaces and read back trimmed, and the empty company reads back
// null. /api/auth/me is checked too, so the change shows wherever the user record is served.
TEST(Profile, SavesTheCallersOwnFieldsAndAnswersTheRecord) {
  TestServer server;
  auto ana = make_user(server, "ana");
  const Json body{{"name", "  Ana Lima "}, {"first_name", "Ana"},  {"last_name", "Lima"},
                  {"about", "Design"},     {"url", "https://x.io"}, {"company", ""},
                  {"timezone", "Europe/Lisbon"}};
  auto reply = send(server, Verb::put, user_path(ana), body, ana.auth());
  ASSERT_EQ(reply.status, 200u) << reply.body;
  auto user = profile_of(server, ana);
  EXPECT_EQ(user["name"], "Ana Lima");
  EXPECT_EQ(user["first_name"], "Ana");
  EXPECT_EQ(user["last_name"], "Lima");
  EXPECT_EQ(user["about"], "Design");
  EXPECT_EQ(user["url"], "https://x.io");
  EXPECT_TRUE(user["company"].is_null());
  EXPECT_EQ(user["timezone"], "Europe/Lisbon");
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).json()["name"], "Ana Lima");

  // Without a zone the stored one stays.
  ASSERT_EQ(send(server, Verb::put, user_path(ana), Json{{"name", "Ana"}}, ana.auth()).status, 200u);
  // A body without timezone keeps "Europe/Lisbon", because the CASE in the UPDATE leaves the
  // column as it was.
  EXPECT_EQ(profile_of(server, ana)["timezone"], "Europe/Lisbon");
}

TEST(Profile, BadInputIsRefusedAndNothingIsStored) {
  TestServer server;
  auto ana = make_user(server, "ana");
  // A known zone is stored first, so the final checks can tell that no refused body changed it.
  ASSERT_EQ(send(server, Verb::put, user_path(ana), Json{{"name", "Ana"}, {"timezone", "America/Recife"}}, ana.auth())
                .status,
            200u);
  const std::string long_name(256, 'a');
  // Each case pairs a body with the field its 422 must name. The cases are an unknown and a
  // path-like zone, a 256-character name (one over 255), an empty or numeric name, and first_name
  // and url each one character over their caps.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"name", "Bia"}, {"timezone", "Mars/Olympus"}}, "timezone"},
      {Json{{"name", "Bia"}, {"timezone", "../../etc/passwd"}}, "timezone"},
      {Json{{"name", long_name}}, "name"},
      {Json{{"name", ""}}, "name"},
      {Json{{"name", "Bia"}, {"first_name", std::string(101, 'b')}}, "first_name"},
      {Json{{"name", "Bia"}, {"url", std::string(2049, 'u')}}, "url"},
      {Json{{"name", 7}}, "name"},
  };
  for (const auto& [body, field] : cases) {
    auto reply = send(server, Verb::put, user_path(ana), body, ana.auth());
    EXPECT_EQ(reply.status, 422u) << body.dump();
    EXPECT_TRUE(reply.json()["errors"].contains(field)) << reply.body;
  }
  // The record still holds the first save, so valid fields sent beside a bad one, such as name
  // "Bia", were not stored.
  auto user = profile_of(server, ana);
  EXPECT_EQ(user["name"], "Ana");
  EXPECT_EQ(user["timezone"], "America/Recife");
  EXPECT_TRUE(user["first_name"].is_null());
}

// No headers gives 401, bo's token on ana's path gives 403, and ana's name must not have become
// "X".
TEST(Profile, OnlyTheSignedInUserChangesTheirOwnRecord) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  EXPECT_EQ(send(server, Verb::put, user_path(ana), Json{{"name", "X"}}).status, 401u);
  EXPECT_EQ(send(server, Verb::put, user_path(ana), Json{{"name", "X"}}, bo.auth()).status, 403u);
  EXPECT_NE(profile_of(server, ana)["name"], "X");
}

// Before any save the colour reads null. Five bad colours get 422, a good one reads back after
// saving, non-members get 403 in both directions, and a non-numeric id gets 404.
TEST(Profile, AvatarColourIsKeptPerEnterpriseForMembersOnly) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  auto acme = make_enterprise(server, ana, "Acme");
  auto other = make_enterprise(server, bo, "Other");
  const auto path = "/api/user-icon-color/" + std::to_string(acme.id);
  EXPECT_TRUE(server.get(path, ana.auth()).json()["color_icon_enterprise"]["color"].is_null());
  for (const auto* bad : {"red", "#12345", "#ggg", "javascript:x", ""})
    EXPECT_EQ(send(server, Verb::put, path, Json{{"color", bad}}, ana.auth()).status, 422u) << bad;
  ASSERT_EQ(send(server, Verb::put, path, Json{{"color", "#22c55e"}}, ana.auth()).status, 200u);
  EXPECT_EQ(server.get(path, ana.auth()).json()["color_icon_enterprise"]["color"], "#22c55e");
  // not a member of Acme; and Ana is not a member of Other
  EXPECT_EQ(send(server, Verb::put, path, Json{{"color", "#000"}}, bo.auth()).status, 403u);
  EXPECT_EQ(send(server, Verb::put, "/api/user-icon-color/" + std::to_string(other.id), Json{{"color", "#000"}},
                 ana.auth())
                .status,
            403u);
  EXPECT_EQ(send(server, Verb::put, "/api/user-icon-color/abc", Json{{"color", "#000"}}, ana.auth()).status, 404u);
}


// Walks one e-mail change end to end. A taken or malformed address is refused, and a password is
// demanded because the current address is proven. The code goes only to the new address, a wrong
// code is refused, bo cannot use ana's code, and the right code works once. A later request is
// locked by five misses.
TEST(ContactProof, AnEmailChangesOnlyWithTheRightCodeAndFiveWrongOnesKillIt) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  const std::string next = "ana.nova@example.com";
  // an address in use by someone else is refused before any code is sent
  auto taken = send(server, Verb::post, "/api/user/email/verify-request", Json{{"email", bo.email}}, ana.auth());
  // The address is bo's, so the request is refused with 422 and the old address stays in place.
  EXPECT_EQ(taken.status, 422u);
  EXPECT_EQ(send(server, Verb::post, "/api/user/email/verify-request", Json{{"email", "not-an-address"}}, ana.auth())
                .status,
            422u);

  // the current address is proven: moving it needs the current password as well as the code
  for (const auto& password : {Json(nullptr), Json("not-hers-1")}) {
    Json body{{"email", next}};
    if (!password.is_null()) body["password"] = password;
    // Both a missing and a wrong password are refused with an error on "password".
    auto refused = send(server, Verb::post, "/api/user/email/verify-request", body, ana.auth());
    EXPECT_EQ(refused.status, 422u) << refused.body;
    EXPECT_TRUE(refused.json()["errors"].contains("password")) << refused.body;
  }
  auto asked = send(server, Verb::post, "/api/user/email/verify-request",
                    Json{{"email", next}, {"password", ana.password}}, ana.auth());
  ASSERT_EQ(asked.status, 200u) << asked.body;
  EXPECT_EQ(asked.json()["target"], "an***@example.com");
  // The code mailed to the new address must not appear anywhere in the reply body.
  EXPECT_EQ(asked.body.find(last_mail(server, next, "change_email").first), std::string::npos);  // never answered
  // until confirmed, the old address stays
  EXPECT_EQ(profile_of(server, ana)["email"], ana.email);

  const auto code = last_mail(server, next, "change_email").first;
  // The wrong code is any six digits other than the real one: "000000", unless that happens to be
  // the code.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  auto refused = send(server, Verb::post, "/api/user/email/verify-confirm", Json{{"code", wrong}}, ana.auth());
  EXPECT_EQ(refused.status, 422u);
  EXPECT_EQ(refused.json()["error"], "Código inválido. Verifique e tente novamente.");
  // Bo's code space is his own
  EXPECT_EQ(send(server, Verb::post, "/api/user/email/verify-confirm", Json{{"code", code}}, bo.auth()).status, 422u);

  auto done = send(server, Verb::post, "/api/user/email/verify-confirm", Json{{"code", code}}, ana.auth());
  ASSERT_EQ(done.status, 200u) << done.body;
  EXPECT_EQ(done.json()["user"]["email"], next);
  EXPECT_FALSE(done.json()["user"]["email_verified_at"].is_null());
  // used once
  EXPECT_EQ(send(server, Verb::post, "/api/user/email/verify-confirm", Json{{"code", code}}, ana.auth()).status, 422u);

  // five wrong codes lock the request: the right one no longer works
  ASSERT_EQ(
      send(server, Verb::post, "/api/user/email/verify-request",
           Json{{"email", "ana.3@example.com"}, {"password", ana.password}}, ana.auth())
          .status,
      200u);
  const auto third = last_mail(server, "ana.3@example.com", "change_email").first;
  const std::string miss = third == "000000" ? "111111" : "000000";
  // Five misses against the third request. The sixth try, with the right code, is still refused,
  // and the address stays at next.
  for (int attempt = 0; attempt < 5; ++attempt)
    EXPECT_EQ(send(server, Verb::post, "/api/user/email/verify-confirm", Json{{"code", miss}}, ana.auth()).status,
              422u);
  EXPECT_EQ(send(server, Verb::post, "/api/user/email/verify-confirm", Json{{"code", third}}, ana.auth()).status,
            422u);
  EXPECT_EQ(profile_of(server, ana)["email"], next);
}

// Malformed phones are refused: letters, too few digits ("+55 (11)" has 4), too many, and
// characters outside the allowed set. The reply masks all but the last four of "+5511988887777"
// (14 characters, so 10 stars), and the stored phone is '+' plus its digits.
TEST(ContactProof, APhoneIsStoredInItsDigitsOnceProven) {
  TestServer server;
  auto ana = make_user(server, "ana");
  for (const auto* bad : {"abc", "+55 (11)", "+55 11 9999-99999999999", "1; DROP"})
    EXPECT_EQ(send(server, Verb::post, "/api/user/phone/verify-request", Json{{"phone", bad}}, ana.auth()).status, 422u)
        << bad;
  auto asked =
      send(server, Verb::post, "/api/user/phone/verify-request", Json{{"phone", "+55 (11) 98888-7777"}}, ana.auth());
  ASSERT_EQ(asked.status, 200u) << asked.body;
  EXPECT_EQ(asked.json()["target"], "**********7777");
  const auto code = last_mail(server, "+5511988887777", "change_phone").first;
  auto done = send(server, Verb::post, "/api/user/phone/verify-confirm", Json{{"code", code}}, ana.auth());
  ASSERT_EQ(done.status, 200u) << done.body;
  EXPECT_EQ(done.json()["user"]["phone"], "+5511988887777");
  EXPECT_FALSE(done.json()["user"]["phone_verified_at"].is_null());
  // Without auth headers the confirm gets 401 before any code is checked.
  EXPECT_EQ(send(server, Verb::post, "/api/user/phone/verify-confirm", Json{{"code", code}}).status, 401u);
}

}  // namespace
}  // namespace kvor::testing
