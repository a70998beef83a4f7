/*
 * Drives the enterprise onboarding endpoints over HTTP against a test server. `World` builds four
 * users and two enterprises: Acme, which is already established, and Nova, which is created
 * through the API as a new enterprise and gets an admin and a member. Its helpers send JSON or
 * hand-built multipart requests scoped to one enterprise, and read rows straight from the
 * database. One test checks that anonymous calls are refused. A second runs a table of forbidden,
 * out-of-order and invalid requests and then checks that nothing changed. The third walks the
 * owner through each stage in order: enterprise, invitations, board, plan and completion.
 */
#include <gtest/gtest.h>

#include <functional>

#include "testing/factories.hpp"
#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// The eight PNG signature bytes, given with an explicit length, followed by filler text, so an
// upload starts like a PNG without being a complete image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "fake-png-body";

// Nova is being set up by its owner, with an admin and a member already in; Acme is an
// established enterprise of the same owner; the stranger belongs to neither.
struct World {
  // Members are initialised in declaration order, so `server` must come first because every later
  // initialiser uses it.
  TestServer server;
  TestUser owner = make_user(server, "owner");
  TestUser admin = make_user(server, "admin");
  TestUser member = make_user(server, "member");
  TestUser stranger = make_user(server, "stranger");
  // Made without the new-enterprise flag; the tests expect every onboarding step against it to
  // answer 409.
  TestEnterprise acme = make_enterprise(server, owner, "Acme");
  // Left empty here and filled in the constructor body from the create reply.
  TestEnterprise nova;

  World() {
    // Passing `is_new_enterprise` puts Nova at the first onboarding stage, `update_enterprise`, as
    // the refusal test later checks.
    auto created = server.post("/api/enterprise", Json{{"name", "Nova"}, {"is_new_enterprise", true}}, owner.auth());
    // A non-fatal expectation, because gtest's fatal assertions cannot be used in a constructor; a
    // failed create is reported and construction carries on.
    EXPECT_EQ(created.status, 201u) << created.body;
    nova = {created.json()["enterprise"]["id"].get<std::int64_t>(), created.json()["enterprise"]["uuid"]};
    add_member(server, nova, admin, "admin");
    add_member(server, nova, member, "member");
  }

  // Adds the enterprise UUID as `X-Enterprise-Id` to the user's auth headers, which picks the
  // enterprise the request acts on.
  std::map<std::string, std::string> scope(const TestUser& user, const TestEnterprise& enterprise) const {
    auto headers = user.auth();
    headers["X-Enterprise-Id"] = enterprise.uuid;
    return headers;
  }
  std::map<std::string, std::string> scope(const TestUser& user) const { return scope(user, nova); }

  // Builds a multipart body by hand with the fixed boundary `B0undary`, so no part's data may
  // contain that text. Each tuple is (field name, filename, data); an empty filename makes a plain
  // field.
  Reply form(const TestUser& user, Verb verb, const std::string& target,
             const std::vector<std::tuple<std::string, std::string, std::string>>& parts,
             const TestEnterprise* enterprise = nullptr) {
    std::string body;
    for (const auto& [name, filename, data] : parts) {
      body += "--B0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"";
      // Every file part is labelled `image/png` whatever its bytes, so the SVG and oversize cases
      // depend only on the content.
      if (!filename.empty()) body += "; filename=\"" + filename + "\"\r\nContent-Type: image/png";
      body += "\r\n\r\n" + data + "\r\n";
    }
    // The closing delimiter ends in `--`.
    body += "--B0undary--\r\n";
    // A null enterprise falls back to Nova.
    auto headers = scope(user, enterprise ? *enterprise : nova);
    headers["Content-Type"] = "multipart/form-data; boundary=B0undary";
    // The verb is sent as given, which lets a form go out as POST without `_method` and get 405.
    return request(server.port(), verb, target, body, headers);
  }

  // Always read as the owner of Nova.
  Json status() { return server.get("/api/onboarding/status", scope(owner)).json(); }

  // Binds one id as the only parameter and reads column `n`, so each query must alias its count
  // `AS n`; the first row is dereferenced without a check.
  std::int64_t count(const std::string& sql, std::int64_t id) {
    return server.db().with([&](db::Connection& db) { return db.query_one(sql, {id})->integer("n"); });
  }
};

// Builds an environment payload whose columns all share one hex colour; `sort` is passed through
// untouched, including negative values.
Json board(const std::string& name, const std::vector<std::pair<std::string, int>>& stages) {
  Json pipelines = Json::array();
  for (const auto& [stage, sort] : stages) pipelines.push_back({{"name", stage}, {"sort", sort}, {"color", "#3b82f6"}});
  return Json{{"name", name}, {"color", "#3b82f6"}, {"pipelines", pipelines}};
}

// Ordered by sort and then id, so the result shows the order the server stored rather than the
// order sent.
std::vector<std::string> columns(World& w, std::int64_t environment_id) {
  return w.server.db().with([&](db::Connection& db) {
    std::vector<std::string> out;
    for (const auto& row :
         db.query("SELECT name FROM pipelines WHERE environment_id = ? ORDER BY sort, id", {environment_id}))
      out.push_back(row.text("name"));
    return out;
  });
}

// No auth headers at all; each of the four step routes must answer 401.
TEST(Onboarding, StepsRequireAuthentication) {
  TestServer server;
  for (const auto& [verb, target] : std::vector<std::pair<Verb, std::string>>{
           {Verb::put, "/api/onboarding/enterprise"},
           {Verb::post, "/api/onboarding/members/invite"},
           {Verb::put, "/api/onboarding/environment"},
           {Verb::post, "/api/onboarding/plan/complete"},
       })
    EXPECT_EQ(send(server, verb, target, Json::object()).status, 401u) << target;
}

// Every refusal of the set-up steps, with the enterprise left exactly as it was.
TEST(Onboarding, RefusesWhatTheCallerMayNotDoAndLeavesEverythingAsItWas) {
  World w;
  auto invites = [](std::vector<std::pair<std::string, std::string>> list) {
    Json out = Json::array();
    for (const auto& [email, role] : list) out.push_back({{"email", email}, {"role", role}});
    return Json{{"invites", out}};
  };
  Json many = Json::array();
  // 51 entries, one more than the largest batch the cases accept.
  for (int i = 0; i < 51; ++i) many.push_back({{"email", "p" + std::to_string(i) + "@x.io"}, {"role", "member"}});
  std::vector<std::pair<std::string, int>> too_many_stages;
  // 21 columns, one over the limit the "21 columns" case expects.
  for (int i = 0; i < 21; ++i) too_many_stages.emplace_back("S" + std::to_string(i), i);
  // 121 characters, used both as an over-long enterprise name and as an over-long column name.
  const std::string long_name(121, 'n');
  // The signature plus 2 MiB of filler, just over the 2 MB logo limit.
  const std::string oversize = kPng + std::string(2 * 1024 * 1024, 'x');

  struct Case {
    std::string name;
    std::function<Reply()> call;
    unsigned status;
  };
  // Returns a deferred call, so `w` and `user` are captured by reference and must outlive `cases`;
  // the body and target are copied.
  auto json = [&w](const TestUser& user, Verb verb, std::string target, Json body, const TestEnterprise* e = nullptr) {
    return [&w, &user, verb, target, body, e] {
      return send(w.server, verb, target, body, w.scope(user, e ? *e : w.nova));
    };
  };
  const std::string enterprise = "/api/onboarding/enterprise";
  const std::string invite = "/api/onboarding/members/invite";
  const std::string environment = "/api/onboarding/environment";
  const std::string plan = "/api/onboarding/plan/complete";
  const Json one_invite = invites({{"ana@x.io", "member"}});
  const Json good_board = board("Vendas", {{"A", 0}});
  const std::vector<Case> cases{
      // Who: only the owner sets the enterprise up.
      {"admin renames", json(w.admin, Verb::put, enterprise, {{"name", "Minha"}}), 403},
      {"member renames", json(w.member, Verb::put, enterprise, {{"name", "Minha"}}), 403},
      {"stranger renames", json(w.stranger, Verb::put, enterprise, {{"name", "Minha"}}), 403},
      {"admin invites", json(w.admin, Verb::post, invite, one_invite), 403},
      {"member makes the board", json(w.member, Verb::put, environment, good_board), 403},
      {"admin skips invitations", json(w.admin, Verb::post, "/api/onboarding/skip-invite", Json::object()), 403},
      {"admin passes the plan", json(w.admin, Verb::post, plan, Json::object()), 403},
      {"admin completes", json(w.admin, Verb::post, "/api/onboarding/complete", Json::object()), 403},
      // When: an established enterprise cannot be walked through the steps again.
      {"rename an established one", json(w.owner, Verb::put, enterprise, {{"name", "X"}}, &w.acme), 409},
      {"invite into an established one", json(w.owner, Verb::post, invite, one_invite, &w.acme), 409},
      {"board in an established one", json(w.owner, Verb::put, environment, good_board, &w.acme), 409},
      {"skip in an established one", json(w.owner, Verb::post, "/api/onboarding/skip-invite", {}, &w.acme), 409},
      {"plan before the board", json(w.owner, Verb::post, plan, Json::object()), 409},
      // What: every field within its limits.
      {"empty name", json(w.owner, Verb::put, enterprise, {{"name", "  "}}), 422},
      {"name too long", json(w.owner, Verb::put, enterprise, {{"name", long_name}}), 422},
      {"form posted without _method",
       [&] {
         // Only a plain `name` field and POST without `_method`, so the server must refuse the
         // verb with 405.
         return w.form(w.owner, Verb::post, enterprise, {{"name", "", "Minha"}});
       },
       405},
      {"logo that is SVG",
       [&] {
         // SVG text under a `.png` name and a PNG content type.
         return w.form(w.owner, Verb::put, enterprise, {{"photo", "a.png", "<svg onload=x>"}});
       },
       422},
      {"logo over 2 MB",
       [&] {
         return w.form(w.owner, Verb::put, enterprise, {{"photo", "a.png", oversize}});
       },
       422},
      {"no invitations", json(w.owner, Verb::post, invite, invites({})), 422},
      {"51 invitations", json(w.owner, Verb::post, invite, Json{{"invites", many}}), 422},
      {"address without a dot", json(w.owner, Verb::post, invite, invites({{"ana@x", "member"}})), 422},
      {"same address twice",
       json(w.owner, Verb::post, invite, invites({{"ana@x.io", "member"}, {"ANA@x.io", "manager"}})), 422},
      {"invitation making an owner", json(w.owner, Verb::post, invite, invites({{"ana@x.io", "owner"}})), 422},
      {"unknown role", json(w.owner, Verb::post, invite, invites({{"ana@x.io", "boss"}})), 422},
      {"invitations not a list", json(w.owner, Verb::post, invite, {{"invites", "ana@x.io"}}), 422},
      {"board without a name", json(w.owner, Verb::put, environment, board("", {{"A", 0}})), 422},
      {"board without columns", json(w.owner, Verb::put, environment, board("Vendas", {})), 422},
      {"21 columns", json(w.owner, Verb::put, environment, board("Vendas", too_many_stages)), 422},
      {"column name too long", json(w.owner, Verb::put, environment, board("Vendas", {{long_name, 0}})), 422},
      {"negative sort", json(w.owner, Verb::put, environment, board("Vendas", {{"A", -1}})), 422},
      {"column colour not hex",
       json(w.owner, Verb::put, environment,
            {{"name", "V"}, {"pipelines", {{{"name", "A"}, {"sort", 0}, {"color", "red"}}}}}),
       422},
      {"icon that is not an emoji",
       json(w.owner, Verb::put, environment, {{"name", "V"}, {"photo", "abc"}, {"pipelines", {{{"name", "A"}}}}}), 422},
      {"a plan this server does not sell", json(w.owner, Verb::post, plan, {{"plan_id", 3}}), 422},
  };
  // Runs in order against the same World, so any case that wrongly succeeded would also show up in
  // the checks that follow.
  for (const auto& c : cases) {
    auto reply = c.call();
    // Besides the status, every refusal must carry a string `message`.
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_TRUE(reply.json()["message"].is_string()) << c.name;
  }
  // Nothing moved: the name, the logo, the stage, the invitations, the boards and the files.
  auto status = w.status();
  // Still at the first stage, so no refused call advanced onboarding.
  EXPECT_EQ(status["next_stage"], "update_enterprise");
  // Reads Nova back as the owner without the scope header, to confirm the name and logo are
  // untouched.
  auto nova = w.server.get("/api/enterprise/" + w.nova.uuid + "/uuid", w.owner.auth()).json()["enterprise"];
  EXPECT_EQ(nova["name"], "Nova");
  EXPECT_TRUE(nova["profile_photo_path"].is_null());
  EXPECT_EQ(w.server.get("/api/enterprise/" + w.acme.uuid + "/uuid", w.owner.auth()).json()["enterprise"]["name"],
            "Acme");
  EXPECT_EQ(w.count("SELECT COUNT(*) AS n FROM invitations WHERE enterprise_id = ?", w.nova.id), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) AS n FROM invitations WHERE enterprise_id = ?", w.acme.id), 0);
  // `id > ?` with 0 only supplies the bound parameter, so this counts every invitation mail in the
  // outbox.
  EXPECT_EQ(w.count("SELECT COUNT(*) AS n FROM dev_outbox WHERE purpose = 'enterprise_invite' AND id > ?", 0), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) AS n FROM environments WHERE enterprise_id = ?", w.nova.id), 0);
  // The avatars directory may exist but must hold no file.
  EXPECT_FALSE(std::filesystem::exists(w.server.data_dir() / "avatars") &&
               !std::filesystem::is_empty(w.server.data_dir() / "avatars"));
}

// The owner walks the steps: name and logo, invitations, the first board, the plan, done.
TEST(Onboarding, OwnerGoesThroughEveryStep) {
  World w;
  // Name and logo, posted as a form with _method=PUT.
  auto named = w.form(w.owner, Verb::post, "/api/onboarding/enterprise",
                      {{"_method", "", "PUT"}, {"name", "", "  Padaria Sol  "}, {"photo", "logo.png", kPng}});
  // The `_method=PUT` field turns the POST into the update; the name is sent with spaces around
  // it.
  ASSERT_EQ(named.status, 200u) << named.body;
  const auto enterprise = named.json()["enterprise"];
  EXPECT_EQ(enterprise["uuid"], w.nova.uuid);
  // The surrounding spaces are trimmed before saving.
  EXPECT_EQ(enterprise["name"], "Padaria Sol");
  const std::string logo = enterprise["profile_photo_path"];
  // The logo is fetched without auth headers and must come back as a PNG.
  auto served = w.server.get(logo);
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.header("content-type"), "image/png");
  // The reply carries the new onboarding status, so the next stage shows without another request.
  EXPECT_EQ(named.json()["status"]["next_stage"], "invite_member");
  EXPECT_EQ(named.json()["status"]["update_enterprise"], "completed");

  // A second logo replaces the first, whose file goes.
  auto renamed = w.form(w.owner, Verb::put, "/api/onboarding/enterprise", {{"photo", "b.png", kPng + "2"}});
  // Sends only a photo, so the name must stay as it was.
  ASSERT_EQ(renamed.status, 200u) << renamed.body;
  EXPECT_EQ(renamed.json()["enterprise"]["name"], "Padaria Sol");
  EXPECT_NE(renamed.json()["enterprise"]["profile_photo_path"], logo);
  // The first logo's path now answers 404.
  EXPECT_EQ(w.server.get(logo).status, 404u);

  // Invitations: one mail each; the admin already in and a repeated request are passed over.
  const Json invites{{"invites",
                      {{{"email", "Ana@Example.com"}, {"role", "manager"}},
                       {{"email", "bia@example.com"}, {"role", "member"}},
                       {{"email", w.admin.email}, {"role", "member"}}}}};
  // The list has three addresses, but the admin is already a member, so only two invitations are
  // made.
  auto invited = w.server.post("/api/onboarding/members/invite", invites, w.scope(w.owner));
  ASSERT_EQ(invited.status, 200u) << invited.body;
  EXPECT_EQ(invited.json()["invited"].size(), 2u);
  EXPECT_EQ(invited.json()["status"]["next_stage"], "create_environment");
  // The same request again invites nobody, because pending invitations are not repeated.
  EXPECT_EQ(w.server.post("/api/onboarding/members/invite", invites, w.scope(w.owner)).json()["invited"].size(), 0u);
  auto [code, link] = last_mail(w.server, "ana@example.com", "enterprise_invite");
  EXPECT_NE(link.find("/invite/"), std::string::npos);
  EXPECT_EQ(w.count("SELECT COUNT(*) AS n FROM invitations WHERE enterprise_id = ? AND status = 'pending'", w.nova.id),
            2);

  // The first board keeps the columns in the order of their sort, whatever order they came in.
  auto made = send(w.server, Verb::put, "/api/onboarding/environment",
                   board("Pedidos", {{"Entregue", 2}, {"A fazer", 0}, {"Forno", 1}}), w.scope(w.owner));
  ASSERT_EQ(made.status, 200u) << made.body;
  const auto environment_id = made.json()["environment"]["id"].get<std::int64_t>();
  // Sent with sorts 2, 0 and 1, stored as "A fazer"(0), "Forno"(1), "Entregue"(2).
  EXPECT_EQ(columns(w, environment_id), (std::vector<std::string>{"A fazer", "Forno", "Entregue"}));
  EXPECT_EQ(made.json()["status"]["next_stage"], "plan");
  // The owner can open it as a board of the enterprise.
  EXPECT_EQ(
      w.server
          .get("/api/environment/" + made.json()["environment"]["uuid"].get<std::string>() + "/uuid", w.scope(w.owner))
          .status,
      200u);

  // Saving the step again (after going back) replaces the same board's columns.
  auto again = send(w.server, Verb::put, "/api/onboarding/environment", board("Pedidos", {{"Novo", 0}, {"Pronto", 1}}),
                    w.scope(w.owner));
  ASSERT_EQ(again.status, 200u) << again.body;
  // Returns the same environment id, so the columns are replaced rather than a second board being
  // created.
  EXPECT_EQ(again.json()["environment"]["id"], environment_id);
  EXPECT_EQ(columns(w, environment_id), (std::vector<std::string>{"Novo", "Pronto"}));
  // Still exactly one environment for Nova.
  EXPECT_EQ(w.count("SELECT COUNT(*) AS n FROM environments WHERE enterprise_id = ?", w.nova.id), 1);

  // Completing before the plan step asks for the plan and changes nothing.
  auto early = w.server.post("/api/onboarding/complete", Json::object(), w.scope(w.owner));
  // Refused with 409 and `requires_plan` because the plan stage is still open.
  EXPECT_EQ(early.status, 409u) << early.body;
  EXPECT_EQ(early.json()["requires_plan"], true);
  EXPECT_EQ(w.status()["is_completed"], false);
  EXPECT_EQ(w.status()["next_stage"], "plan");

  // Continuing without a plan, then completion.
  auto planned = w.server.post("/api/onboarding/plan/complete", Json::object(), w.scope(w.owner));
  // An empty body continues without choosing a plan.
  ASSERT_EQ(planned.status, 200u) << planned.body;
  // The plan stage is marked done while completion stays pending.
  EXPECT_EQ(planned.json()["completed"], "pending");
  EXPECT_EQ(planned.json()["plan"], "completed");
  auto done = w.server.post("/api/onboarding/complete", Json::object(), w.scope(w.owner));
  ASSERT_EQ(done.status, 200u) << done.body;
  // Completion is allowed only once the plan stage is done.
  EXPECT_EQ(done.json()["is_completed"], true);
  // Finished: the steps are closed, and completing again answers the same.
  EXPECT_EQ(send(w.server, Verb::put, "/api/onboarding/environment", board("X", {{"A", 0}}), w.scope(w.owner)).status,
            409u);
  // Completing a finished onboarding answers the same `is_completed` flag again.
  EXPECT_EQ(w.server.post("/api/onboarding/complete", Json::object(), w.scope(w.owner)).json()["is_completed"], true);
}

}  // namespace
}  // namespace kvor::testing
