/*
 * Integration tests for the workspace endpoints, run against an in-process TestServer. make_world
 * builds a fixture shared by most tests: Acme with an owner, an admin and a member; a stranger who
 * owns Other; and a pending manager invitation to Acme. age_deletion moves a deletion stamp into
 * the past directly in SQL. overview fetches the all-enterprises lists, and names pulls display
 * names out of one list page. The tests cover authentication, refusals that leave state unchanged,
 * paging and searching of lists, invitations, delete and restore, and the guided set-up.
 */
#include <gtest/gtest.h>

#include "testing/factories.hpp"
#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Acme (owner, admin, member), a stranger who owns Other, and an invitee invited to Acme.
struct World {
  // invitee is the address invited to Acme, and invite holds that invitation's uuid.
  TestUser owner, admin, member, stranger, invitee;
  TestEnterprise acme, other;
  std::string invite;
};

World make_world(TestServer& server) {
  // Users are created first. The enterprise fields start empty and are filled once the users they
  // need exist.
  World w{make_user(server, "owner"),    make_user(server, "admin"), make_user(server, "member"),
          make_user(server, "stranger"), make_user(server, "invitee"), {}, {}, {}};
  w.acme = make_enterprise(server, w.owner, "Acme");
  w.other = make_enterprise(server, w.stranger, "Other");
  add_member(server, w.acme, w.admin, "admin");
  add_member(server, w.acme, w.member, "member");
  // The invitation carries the manager role, which a later test expects to see on the resulting
  // membership.
  w.invite = make_invitation(server, w.acme, w.invitee.email, "manager");
  return w;
}

// Sets deleted_at to now minus the given days, using SQLite's modifier string; for 31 this is "-31
// days". The layout matches the text timestamps the server compares.
void age_deletion(TestServer& server, const TestEnterprise& enterprise, int days) {
  server.db().with([&](db::Connection& db) {
    db.exec("UPDATE enterprises SET deleted_at = strftime('%Y-%m-%d %H:%M:%S', 'now', ?) WHERE id = ?",
            {"-" + std::to_string(days) + " days", enterprise.id});
  });
}

// Fails the current test on any status other than 200 but still returns the payload, so later
// expectations can report too.
Json overview(TestServer& server, const TestUser& user, const std::string& query = "") {
  auto reply = server.get("/api/users/all-enterprises" + query, user.auth());
  EXPECT_EQ(reply.status, 200u) << reply.body;
  return reply.json()["data"];
}

// Active, pending and restore items carry "name" directly, while invitation items nest it under
// "enterprise". Both shapes are accepted.
std::vector<std::string> names(const Json& page) {
  std::vector<std::string> out;
  for (const auto& item : page["data"])
    out.push_back((item.contains("name") ? item["name"] : item["enterprise"]["name"]).get<std::string>());
  return out;
}

// Each route must refuse a request without credentials before it looks at ids, so a well-formed
// uuid that matches nothing is enough.
TEST(WorkspaceManagement, RequiresAuthentication) {
  TestServer server;
  const std::string uuid = "6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6";
  EXPECT_EQ(server.get("/api/users/all-enterprises").status, 401u);
  EXPECT_EQ(server.get("/api/enterprise/restore-preview-info?uuid=" + uuid).status, 401u);
  // A DELETE is sent with a null body.
  EXPECT_EQ(send(server, Verb::delete_, "/api/enterprise/1", nullptr).status, 401u);
  EXPECT_EQ(server.post("/api/enterprise/" + uuid + "/restore-confirmed", Json::object()).status, 401u);
  EXPECT_EQ(server.post("/api/users/reject-invite/" + uuid, Json::object()).status, 401u);
}

// Every refusal of the workspace endpoints, with the world left as it was.
TEST(WorkspaceManagement, RefusesWhatTheCallerMayNotDo) {
  // Gone and Expired are deleted by their owner. Only Expired is aged past the window.
  TestServer server;
  auto w = make_world(server);
  auto gone = make_enterprise(server, w.owner, "Gone");
  // The admin's membership of Gone turns "admin restores/previews" into 403 (member but not
  // owner), while the stranger, who is not a member, gets 404.
  add_member(server, gone, w.admin, "admin");
  auto expired = make_enterprise(server, w.owner, "Expired");
  for (const auto* e : {&gone, &expired})
    ASSERT_EQ(send(server, Verb::delete_, "/api/enterprise/" + std::to_string(e->id), nullptr, w.owner.auth()).status,
              200u);
  // 31 days is past the 30-day window, so restore and preview of Expired answer 410.
  age_deletion(server, expired, 31);
  const std::string unknown = "6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6";
  // A 101-character search term, which the search fields are expected to refuse with 422.
  const std::string huge(101, 'a');
  struct Case {
    std::string name;
    const TestUser* user;
    Verb verb;
    std::string target;
    unsigned status;
  };
  // Each case is an expected status. The uuid and numeric-id forms are mixed to exercise both
  // branches of the path lookup.
  const std::vector<Case> cases{
      {"accept another user's invitation", &w.stranger, Verb::post, "/api/enterprise/accept-invite-by-uuid/" + w.invite,
       403},
      {"reject another user's invitation", &w.member, Verb::post, "/api/users/reject-invite/" + w.invite, 403},
      {"reject an unknown invitation", &w.invitee, Verb::post, "/api/users/reject-invite/" + unknown, 404},
      {"reject a malformed invitation id", &w.invitee, Verb::post, "/api/users/reject-invite/nope", 422},
      {"admin deletes", &w.admin, Verb::delete_, "/api/enterprise/" + std::to_string(w.acme.id), 403},
      {"member deletes", &w.member, Verb::delete_, "/api/enterprise/" + w.acme.uuid, 403},
      {"stranger deletes", &w.stranger, Verb::delete_, "/api/enterprise/" + std::to_string(w.acme.id), 403},
      {"delete by a malformed id", &w.owner, Verb::delete_, "/api/enterprise/12x", 422},
      {"delete an already deleted one", &w.owner, Verb::delete_, "/api/enterprise/" + gone.uuid, 404},
      {"admin restores", &w.admin, Verb::post, "/api/enterprise/" + gone.uuid + "/restore-confirmed", 403},
      {"admin previews", &w.admin, Verb::get, "/api/enterprise/restore-preview-info?uuid=" + gone.uuid, 403},
      {"stranger restores", &w.stranger, Verb::post, "/api/enterprise/" + gone.uuid + "/restore-confirmed", 404},
      {"stranger previews", &w.stranger, Verb::get, "/api/enterprise/restore-preview-info?uuid=" + gone.uuid, 404},
      {"restore after the window", &w.owner, Verb::post, "/api/enterprise/" + expired.uuid + "/restore-confirmed", 410},
      {"preview after the window", &w.owner, Verb::get, "/api/enterprise/restore-preview-info?uuid=" + expired.uuid,
       410},
      {"restore a live enterprise", &w.owner, Verb::post, "/api/enterprise/" + w.acme.uuid + "/restore-confirmed", 404},
      {"restore an unknown uuid", &w.owner, Verb::post, "/api/enterprise/" + unknown + "/restore-confirmed", 404},
      {"preview a malformed uuid", &w.owner, Verb::get, "/api/enterprise/restore-preview-info?uuid=x'--", 422},
      {"preview without uuid", &w.owner, Verb::get, "/api/enterprise/restore-preview-info", 422},
      {"huge search text", &w.owner, Verb::get, "/api/users/all-enterprises?search_active=" + huge, 422},
      {"huge connection search", &w.owner, Verb::get, "/api/users/all-enterprises?search_connections=" + huge, 422},
      {"page zero", &w.owner, Verb::get, "/api/users/all-enterprises?page=0", 422},
      {"page not a number", &w.owner, Verb::get, "/api/users/all-enterprises?page=1;DROP", 422},
  };
  for (const auto& c : cases) {
    // GET requests are sent with a null body, and the others with an empty JSON object.
    auto reply = send(server, c.verb, c.target, c.verb == Verb::get ? Json(nullptr) : Json::object(), c.user->auth());
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    // Every refusal must carry a human-readable message string.
    EXPECT_TRUE(reply.json()["message"].is_string()) << c.name;
  }
  // Nothing moved: Acme is live with its three members, the invitation still waits, and the
  // two deleted enterprises stay deleted.
  EXPECT_EQ(server.get("/api/enterprise/" + w.acme.uuid + "/uuid", w.member.auth()).status, 200u);
  EXPECT_EQ(names(overview(server, w.invitee)["pending_invites"]), std::vector<std::string>{"Acme"});
  EXPECT_EQ(names(overview(server, w.owner)["enterprises_to_restore"]), std::vector<std::string>{"Gone"});
  EXPECT_EQ(server.get("/api/enterprise/" + gone.uuid + "/uuid", w.owner.auth()).status, 404u);
}

TEST(WorkspaceManagement, ListsAreSeparatePagedAndSearchedEachOnItsOwn) {
  TestServer server;
  auto w = make_world(server);
  // Four more active enterprises owned by the owner, which with Acme makes five.
  for (const auto* name : {"Ação Norte", "Beta", "Caju", "Delta"}) make_enterprise(server, w.owner, name);
  // is_new_enterprise creates the enterprise in the set-up state, so it appears under
  // enterprises_pending instead of the active list.
  ASSERT_EQ(server.post("/api/enterprise", Json{{"name", "Rascunho"}, {"is_new_enterprise", true}}, w.owner.auth())
                .status,
            201u);
  auto gone = make_enterprise(server, w.owner, "Apagada");
  ASSERT_EQ(send(server, Verb::delete_, "/api/enterprise/" + gone.uuid, nullptr, w.owner.auth()).status, 200u);
  // Invites the owner into Other, which puts Other in the owner's pending_invites.
  make_invitation(server, w.other, w.owner.email, "member");

  auto all = overview(server, w.owner, "?per_page=2");
  // Five active enterprises at per_page 2 give last_page 3, that is, 5/2 rounded up.
  EXPECT_EQ(all["enterprises"]["total"], 5);  // Acme and the four made directly
  EXPECT_EQ(all["enterprises"]["last_page"], 3);
  // Ordered by name as SQLite's NOCASE compares it (ASCII letters only).
  EXPECT_EQ(names(all["enterprises"]), (std::vector<std::string>{"Acme", "Ação Norte"}));
  EXPECT_EQ(names(all["enterprises_pending"]), std::vector<std::string>{"Rascunho"});
  EXPECT_EQ(names(all["enterprises_to_restore"]), std::vector<std::string>{"Apagada"});
  EXPECT_FALSE(all["enterprises_to_restore"]["data"][0]["restore_until"].get<std::string>().empty());
  EXPECT_EQ(names(all["pending_invites"]), std::vector<std::string>{"Other"});
  EXPECT_EQ(all["connection_invites"]["total"], 0);

  // One page number for every list: page 3 holds the last active one and empties the rest.
  auto third = overview(server, w.owner, "?per_page=2&page=3");
  EXPECT_EQ(names(third["enterprises"]), std::vector<std::string>{"Delta"});
  EXPECT_TRUE(third["enterprises_pending"]["data"].empty());
  EXPECT_EQ(third["enterprises_pending"]["total"], 1);

  // Searches fold case and accents and apply to their own section only.
  auto searched = overview(server, w.owner, "?search_active=%20acao%20&search_invites=zzz");
  EXPECT_EQ(names(searched["enterprises"]), std::vector<std::string>{"Ação Norte"});
  EXPECT_TRUE(searched["pending_invites"]["data"].empty());
  EXPECT_EQ(names(searched["enterprises_pending"]), std::vector<std::string>{"Rascunho"});
  // A search text is matched as text, never as a pattern.
  EXPECT_TRUE(overview(server, w.owner, "?search_active=%25")["enterprises"]["data"].empty());

  // Others see only their own: the admin of Acme sees neither the draft nor the deleted one.
  auto admin = overview(server, w.admin);
  EXPECT_EQ(names(admin["enterprises"]), std::vector<std::string>{"Acme"});
  EXPECT_TRUE(admin["enterprises_pending"]["data"].empty());
  EXPECT_TRUE(admin["enterprises_to_restore"]["data"].empty());
  // An unproven e-mail lists no invitations.
  auto unverified = make_user(server, "unverified", false);
  make_invitation(server, w.acme, unverified.email);
  EXPECT_TRUE(overview(server, unverified)["pending_invites"]["data"].empty());
}

// The invitee rejects the second invitation, then accepts the first.
TEST(WorkspaceManagement, InvitedUserAcceptsOrRejectsTheirOwnInvitation) {
  TestServer server;
  auto w = make_world(server);
  auto second = make_invitation(server, w.other, w.invitee.email);
  auto reject = server.post("/api/users/reject-invite/" + second, Json::object(), w.invitee.auth());
  EXPECT_EQ(reject.status, 200u) << reject.body;
  EXPECT_EQ(names(overview(server, w.invitee)["pending_invites"]), std::vector<std::string>{"Acme"});
  // A rejected invitation is no longer acceptable and answers 404.
  EXPECT_EQ(server.post("/api/enterprise/accept-invite-by-uuid/" + second, Json::object(), w.invitee.auth()).status,
            404u);  // a refused invitation cannot be taken back

  auto accept = server.post("/api/enterprise/accept-invite-by-uuid/" + w.invite, Json::object(), w.invitee.auth());
  EXPECT_EQ(accept.status, 200u) << accept.body;
  auto after = overview(server, w.invitee);
  EXPECT_TRUE(after["pending_invites"]["data"].empty());
  EXPECT_EQ(names(after["enterprises"]), std::vector<std::string>{"Acme"});
  // The membership takes the role named in the invitation.
  EXPECT_EQ(after["enterprises"]["data"][0]["role"], "manager");
}

TEST(WorkspaceManagement, OwnerRestoresADeletedEnterpriseWithItsBoards) {
  TestServer server;
  auto w = make_world(server);
  // One environment with two pipelines, holding two cards and one card respectively.
  auto env = make_environment(server, w.acme, w.owner, "Vendas");
  auto todo = make_pipeline(server, env, "A fazer");
  auto done = make_pipeline(server, env, "Feito");
  make_card(server, env, todo, w.owner, "Um");
  make_card(server, env, todo, w.owner, "Dois", true);
  make_card(server, env, done, w.owner, "Três");

  ASSERT_EQ(send(server, Verb::delete_, "/api/enterprise/" + w.acme.uuid, nullptr, w.owner.auth()).status, 200u);
  // Deleted: members lose it at once, and it is the owner's to restore.
  EXPECT_EQ(server.get("/api/enterprise/" + w.acme.uuid + "/uuid", w.member.auth()).status, 404u);
  EXPECT_TRUE(overview(server, w.owner)["enterprises"]["data"].empty());

  auto preview = server.get("/api/enterprise/restore-preview-info?uuid=" + w.acme.uuid, w.owner.auth());
  ASSERT_EQ(preview.status, 200u) << preview.body;
  const auto data = preview.json()["data"];
  EXPECT_EQ(data["enterprise"]["name"], "Acme");
  EXPECT_FALSE(data["enterprise"]["deleted_at"].is_null());
  ASSERT_EQ(data["environment_list"].size(), 1u);
  std::map<std::string, int> counts;
  // Counts are keyed by pipeline name because the preview does not guarantee pipeline ids.
  for (const auto& p : data["environment_list"][0]["pipelines"]) counts[p["name"].get<std::string>()] = p["cards"].get<int>();
  EXPECT_EQ(counts["A fazer"], 2);
  EXPECT_EQ(counts["Feito"], 1);

  auto restored =
      server.post("/api/enterprise/" + w.acme.uuid + "/restore-confirmed", Json{{"token", "restore"}}, w.owner.auth());
  ASSERT_EQ(restored.status, 200u) << restored.body;
  EXPECT_TRUE(restored.json()["enterprise"]["deleted_at"].is_null());
  EXPECT_EQ(server.get("/api/enterprise/" + w.acme.uuid + "/uuid", w.member.auth()).status, 200u);
  EXPECT_TRUE(overview(server, w.owner)["enterprises_to_restore"]["data"].empty());
  // Restored once: a second confirmation finds nothing to restore.
  EXPECT_EQ(
      server.post("/api/enterprise/" + w.acme.uuid + "/restore-confirmed", Json::object(), w.owner.auth()).status,
      404u);
}

TEST(WorkspaceManagement, GuidedSetUpMovesAnEnterpriseFromInCreationToActive) {
  TestServer server;
  auto w = make_world(server);
  auto created = server.post("/api/enterprise", Json{{"name", "Nova"}, {"is_new_enterprise", true}}, w.owner.auth());
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string uuid = created.json()["enterprise"]["uuid"];
  // Builds a TestEnterprise from the create response so the member can be added to the new
  // enterprise.
  add_member(server, TestEnterprise{created.json()["enterprise"]["id"].get<std::int64_t>(), uuid}, w.member, "member");
  // Setting X-Enterprise-Id makes the onboarding routes act on Nova rather than the caller's
  // current enterprise.
  auto scope = [&](const TestUser& user) {
    auto headers = user.auth();
    headers["X-Enterprise-Id"] = uuid;
    return headers;
  };
  auto status = server.get("/api/onboarding/status", scope(w.owner)).json();
  EXPECT_EQ(status["is_completed"], false);
  EXPECT_EQ(status["next_stage"], "update_enterprise");
  // An enterprise that never went through the guided set-up counts as done.
  auto old = w.acme.uuid;
  auto acme = w.owner.auth();
  acme["X-Enterprise-Id"] = old;
  EXPECT_EQ(server.get("/api/onboarding/status", acme).json()["is_completed"], true);

  struct Case {
    const char* name;
    const TestUser* user;
    Verb verb;
    const char* target;
    unsigned status;
  };
  // Reading the status needs membership only. The steps and completion need the owner.
  for (const auto& c : std::vector<Case>{
           {"stranger reads", &w.stranger, Verb::get, "/api/onboarding/status", 403},
           {"member reads", &w.member, Verb::get, "/api/onboarding/status", 200},
           {"member skips a step", &w.member, Verb::post, "/api/onboarding/skip-invite", 403},
           {"member completes", &w.member, Verb::post, "/api/onboarding/complete", 403},
           {"stranger completes", &w.stranger, Verb::post, "/api/onboarding/complete", 403},
       })
    EXPECT_EQ(send(server, c.verb, c.target, c.verb == Verb::get ? Json(nullptr) : Json::object(), scope(*c.user))
                  .status,
              c.status)
        << c.name;
  // Until completion, Nova stays in the owner's pending list.
  EXPECT_EQ(names(overview(server, w.owner)["enterprises_pending"]), std::vector<std::string>{"Nova"});
  // The set-up is the owner's: a member is not offered it and finds the workspace among the
  // active ones meanwhile.
  EXPECT_EQ(server.get("/api/onboarding/status", scope(w.owner)).json()["can_configure"], true);
  EXPECT_EQ(server.get("/api/onboarding/status", scope(w.member)).json()["can_configure"], false);
  auto member_view = overview(server, w.member);
  EXPECT_TRUE(member_view["enterprises_pending"]["data"].empty());
  EXPECT_EQ(names(member_view["enterprises"]), (std::vector<std::string>{"Acme", "Nova"}));

  // The stage moves from update_enterprise (position 0) straight to create_environment (position
  // 2): the name step was never saved, and advancing never looks back.
  auto skipped = server.post("/api/onboarding/skip-invite", Json::object(), scope(w.owner)).json();
  EXPECT_EQ(skipped["invite_member"], "completed");
  EXPECT_EQ(skipped["next_stage"], "create_environment");
  // Not finished before the plan step is behind it.
  auto early = server.post("/api/onboarding/complete", Json::object(), scope(w.owner));
  EXPECT_EQ(early.status, 409u) << early.body;
  EXPECT_EQ(early.json()["requires_plan"], true);
  EXPECT_EQ(names(overview(server, w.owner)["enterprises_pending"]), std::vector<std::string>{"Nova"});
  const Json board{{"name", "Pedidos"},
                   {"color", "#3b82f6"},
                   {"pipelines", {{{"name", "A fazer"}, {"sort", 0}, {"color", "#3b82f6"}}}}};
  // Saving the board advances the stage to plan. Passing the plan step then sets it to completed,
  // which completion requires.
  ASSERT_EQ(send(server, Verb::put, "/api/onboarding/environment", board, scope(w.owner)).status, 200u);
  ASSERT_EQ(server.post("/api/onboarding/plan/complete", Json::object(), scope(w.owner)).status, 200u);
  auto done = server.post("/api/onboarding/complete", Json::object(), scope(w.owner));
  ASSERT_EQ(done.status, 200u) << done.body;
  EXPECT_EQ(done.json()["is_completed"], true);
  EXPECT_EQ(done.json()["requires_plan"], false);
  auto after = overview(server, w.owner);
  EXPECT_TRUE(after["enterprises_pending"]["data"].empty());
  // After completion, Nova leaves the pending list and appears among the owner's active ones.
  EXPECT_EQ(names(after["enterprises"]), (std::vector<std::string>{"Acme", "Nova"}));
}

}  // namespace
}  // namespace kvor::testing
