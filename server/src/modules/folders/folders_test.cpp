/*
 * Tests the folder, favourite, sidebar-style and related environment endpoints by sending HTTP
 * requests to a TestServer and checking status codes and JSON bodies. Each test builds the same
 * World: users with different roles in one enterprise and three environments, one of them private.
 * The helpers folder and put_in write straight to the database to arrange the tree without the
 * endpoints, and parent_of reads back where a folder ended up. In the move-folder table, cases run
 * in order, so later cases start from the tree that earlier ones left.
 */
#include "modules/folders/folders.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// The owner created acme; admin, manager and member joined it with those roles. The stranger
// belongs only to other. The owner created all three environments in acme, and secret is private.
struct World {
  TestUser owner, admin, manager, member, stranger;
  TestEnterprise acme, other;
  TestEnvironment alpha, beta, secret;
};

// The aggregate initialiser fills the five users first and leaves the enterprises and environments
// empty. Those need the users' ids, so they are made in order below.
World make_world(TestServer& server) {
  World w{make_user(server, "owner"),
          make_user(server, "admin"),
          make_user(server, "manager"),
          make_user(server, "member"),
          make_user(server, "stranger"),
          {},
          {},
          {},
          {},
          {}};
  w.acme = make_enterprise(server, w.owner);
  // A second enterprise, owned by the stranger, gives the tests folders and a membership outside
  // acme.
  w.other = make_enterprise(server, w.stranger, "Other");
  add_member(server, w.acme, w.admin, "admin");
  add_member(server, w.acme, w.manager, "manager");
  add_member(server, w.acme, w.member, "member");
  w.alpha = make_environment(server, w.acme, w.owner, "Alpha");
  w.beta = make_environment(server, w.acme, w.owner, "Beta");
  w.secret = make_environment(server, w.acme, w.owner, "Secret", "private");
  return w;
}

// Creates a folder through create_folder inside a database session, bypassing the HTTP endpoint.
// Parent 0 puts it at the root.
std::int64_t folder(TestServer& server, const TestEnterprise& enterprise, const TestUser& creator,
                    const std::string& name, std::int64_t parent = 0) {
  return server.db().with(
      [&](db::Connection& db) { return modules::folders::create_folder(db, enterprise.id, creator.id, name, parent); });
}

// Places an environment in a folder by writing folder_id directly. This keeps the caller's sidebar
// style untouched, which the move-item endpoint would rewrite.
void put_in(TestServer& server, const TestEnvironment& env, std::int64_t folder_id) {
  server.db().with([&](db::Connection& db) {
    db.exec("UPDATE environments SET folder_id = ? WHERE id = ?", {folder_id, env.id});
  });
}

// Returns nullopt both for a root folder (null parent_id) and for a folder that no longer exists,
// so both read the same to the tests.
std::optional<std::int64_t> parent_of(TestServer& server, std::int64_t folder_id) {
  return server.db().with([&](db::Connection& db) -> std::optional<std::int64_t> {
    auto row = db.query_one("SELECT parent_id FROM folders WHERE id = ?", {folder_id});
    if (!row || row->is_null("parent_id")) return std::nullopt;
    return row->integer("parent_id");
  });
}

// The user_id parameter is deliberate: tests pass another user's id to show that the answer still
// follows the token's user.
std::string tree_url(const World& w, const TestUser& as_param) {
  return "/api/folder?enterprise_id=" + std::to_string(w.acme.id) + "&user_id=" + std::to_string(as_param.id);
}

// Collects the name field of each array element, in order, so expected lists compare directly.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item["name"].get<std::string>());
  return out;
}

// Who may change folders, favourites, the style and environments: one row per request, each
// against fresh records so that the rows do not depend on each other.
TEST(FolderAccess, WhoMayDoWhat) {
  TestServer server;
  auto w = make_world(server);
  // An empty header map sent for rows with no token, which produces the 401 cases.
  const std::map<std::string, std::string> anonymous;
  const auto ent = std::to_string(w.acme.id);
  // target is a function rather than a string, so a folder it names is created only when its row
  // runs. Each edit, delete or move row therefore acts on a folder of its own.
  struct Row {
    const char* what;
    const TestUser* who;  // nullptr: no token
    Verb verb;
    std::function<std::string()> target;
    Json body;
    unsigned status;
  };
  // Each call creates a new folder. The member's one backs the only edit row in which the caller
  // is the creator.
  auto owners_folder = [&] { return "/api/folder/" + std::to_string(folder(server, w.acme, w.owner, "F")); };
  auto members_folder = [&] { return "/api/folder/" + std::to_string(folder(server, w.acme, w.member, "M")); };
  auto move_of = [&](std::int64_t id) {
    return "/api/folder/move-folder-to-folder?folder_id=" + std::to_string(id) + "&folder_to_id=null";
  };
  // tail is copied into the returned thunk because the argument string is gone once env_path
  // returns.
  auto env_path = [&](const TestEnvironment& e, const std::string& tail) {
    return [&, tail] { return "/api/environment/" + std::to_string(e.id) + tail; };
  };
  auto fixed = [](std::string path) { return [path] { return path; }; };
  const Json new_folder{{"name", "New"}, {"parent_id", nullptr}, {"enterprise_id", w.acme.id}, {"emoji", ""}};
  // parent_id is null here; FolderEdits shows that such an edit does not move the folder.
  const Json rename{{"name", "Renamed"}, {"parent_id", nullptr}, {"emoji", ""}, {"color", ""}};
  const Json icon{{"id", w.alpha.id}, {"color", "#112233"}, {"photo", nullptr}};
  const Json move_alpha{
      {"item_type", "environment"}, {"item_id", w.alpha.id}, {"target_folder_id", nullptr}, {"position", 0}};
  const Json style{{"sidebar_style", {{"ambiente_1", 0}}}, {"enterprise_id", w.acme.id}};
  const Json env{{"name", "Made"}, {"enterprise_id", w.acme.id}, {"permission", "public"}, {"folder_id", nullptr}};
  // For beta, order matters: the refused delete rows run before the owner's delete, which removes
  // it. A stranger gets 404 for an acme folder, while a member who is not its creator gets 403.
  const std::vector<Row> rows{
      {"create folder: member", &w.member, Verb::post, fixed("/api/folder"), new_folder, 201},
      {"create folder: stranger", &w.stranger, Verb::post, fixed("/api/folder"), new_folder, 403},
      {"create folder: no token", nullptr, Verb::post, fixed("/api/folder"), new_folder, 401},
      {"edit folder: owner", &w.owner, Verb::put, owners_folder, rename, 200},
      {"edit folder: admin", &w.admin, Verb::put, owners_folder, rename, 200},
      {"edit folder: manager", &w.manager, Verb::put, owners_folder, rename, 200},
      {"edit folder: its creator", &w.member, Verb::put, members_folder, rename, 200},
      {"edit folder: other member", &w.member, Verb::put, owners_folder, rename, 403},
      {"edit folder: stranger", &w.stranger, Verb::put, owners_folder, rename, 404},
      {"edit folder: no token", nullptr, Verb::put, owners_folder, rename, 401},
      {"delete folder: member", &w.member, Verb::delete_, owners_folder, Json(), 403},
      {"delete folder: admin", &w.admin, Verb::delete_, owners_folder, Json(), 200},
      {"move folder: member", &w.member, Verb::get, [&] { return move_of(folder(server, w.acme, w.owner, "F")); },
       Json(), 403},
      {"move folder: owner", &w.owner, Verb::get, [&] { return move_of(folder(server, w.acme, w.owner, "F")); }, Json(),
       200},
      {"move folder: no token", nullptr, Verb::get, [&] { return move_of(folder(server, w.acme, w.owner, "F")); },
       Json(), 401},
      {"move item: viewer", &w.member, Verb::post, fixed("/api/folder/move-item"), move_alpha, 403},
      {"move item: manager role", &w.manager, Verb::post, fixed("/api/folder/move-item"), move_alpha, 200},
      {"move item: stranger", &w.stranger, Verb::post, fixed("/api/folder/move-item"), move_alpha, 403},
      {"style: member", &w.member, Verb::put, fixed("/api/folder/sidebar-style"), style, 200},
      {"style: stranger", &w.stranger, Verb::put, fixed("/api/folder/sidebar-style"), style, 403},
      {"favourite: member", &w.member, Verb::post, env_path(w.alpha, "/favorite"), Json(), 200},
      {"favourite: hidden private", &w.member, Verb::post, env_path(w.secret, "/favorite"), Json(), 403},
      {"favourite: stranger", &w.stranger, Verb::post, env_path(w.alpha, "/favorite"), Json(), 403},
      {"icon: viewer", &w.member, Verb::put, fixed("/api/environment/color/emoji"), icon, 403},
      {"icon: admin", &w.admin, Verb::put, fixed("/api/environment/color/emoji"), icon, 200},
      {"icon: no token", nullptr, Verb::put, fixed("/api/environment/color/emoji"), icon, 401},
      {"create environment: member", &w.member, Verb::post, fixed("/api/environment"), env, 201},
      {"create environment: stranger", &w.stranger, Verb::post, fixed("/api/environment"), env, 403},
      {"delete environment: viewer", &w.member, Verb::delete_, env_path(w.beta, ""), Json(), 403},
      {"delete environment: stranger", &w.stranger, Verb::delete_, env_path(w.beta, ""), Json(), 403},
      {"delete environment: no token", nullptr, Verb::delete_, env_path(w.beta, ""), Json(), 401},
      {"delete environment: owner", &w.owner, Verb::delete_, env_path(w.beta, ""), Json(), 200},
      {"default view: member", &w.member, Verb::post, fixed("/api/view-pipeline-user"),
       Json{{"all_view_id", "1"}, {"user_id", w.owner.id}, {"environment_id", w.alpha.id}}, 201},
      {"default view: hidden private", &w.member, Verb::post, fixed("/api/view-pipeline-user"),
       Json{{"all_view_id", "1"}, {"environment_id", w.secret.id}}, 403},
  };
  for (const auto& row : rows) {
    // Each row's target is built here, just before its request.
    auto reply = send(server, row.verb, row.target(), row.body, row.who ? row.who->auth() : anonymous);
    EXPECT_EQ(reply.status, row.status) << row.what << ": " << reply.body;
    // Every refusal, whatever its code, must carry a string message in its JSON body.
    if (reply.status >= 400) {
      EXPECT_TRUE(reply.json()["message"].is_string()) << row.what;
    }
  }
  // The default view is recorded for the caller, never for the user_id named in the body.
  server.db().with([&](db::Connection& db) {
    EXPECT_TRUE(db.query_one("SELECT 1 FROM view_pipeline_users WHERE user_id = ?", {w.member.id}));
    EXPECT_FALSE(db.query_one("SELECT 1 FROM view_pipeline_users WHERE user_id = ?", {w.owner.id}));
  });
}

// The tree is the caller's: private environments the caller may not see are left out, and
// another user's favourites and style never show, whatever user_id the query names.
TEST(FolderTree, ShowsOnlyTheCallersOwnView) {
  TestServer server;
  auto w = make_world(server);
  // Projects holds the private Secret and has Nested below it, which holds Beta. Alpha stays at
  // the root.
  const auto projects = folder(server, w.acme, w.owner, "Projects");
  const auto nested = folder(server, w.acme, w.owner, "Nested", projects);
  put_in(server, w.secret, projects);
  put_in(server, w.beta, nested);
  // Favouriting toggles, and the reply reports the new state, which is true on this first call.
  ASSERT_EQ(
      send(server, Verb::post, "/api/environment/" + std::to_string(w.secret.id) + "/favorite", Json(), w.owner.auth())
          .json()["favorite"],
      true);
  // Style keys follow the folder_<id> and ambiente_<id> patterns that the later tests also use.
  ASSERT_EQ(send(server, Verb::put, "/api/folder/sidebar-style",
                 Json{{"sidebar_style", {{"folder_" + std::to_string(projects), {{"position", 0}}}}},
                      {"enterprise_id", w.acme.id}},
                 w.owner.auth())
                .status,
            200u);

  auto owner_tree = server.get(tree_url(w, w.owner), w.owner.auth()).json();
  // Only the root folder is listed at the top level; Nested appears among its children.
  ASSERT_EQ(owner_tree["folders"].size(), 1u);
  EXPECT_EQ(names(owner_tree["folders"][0]["environments"]), std::vector<std::string>{"Secret"});
  EXPECT_EQ(owner_tree["folders"][0]["children"][0]["name"], "Nested");
  EXPECT_EQ(owner_tree["folders"][0]["children"][0]["parent_id"], projects);
  EXPECT_EQ(names(owner_tree["folders"][0]["children"][0]["environments"]), std::vector<std::string>{"Beta"});
  EXPECT_EQ(names(owner_tree["environments"]), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(names(owner_tree["favorite_environments"]), std::vector<std::string>{"Secret"});
  EXPECT_TRUE(owner_tree["sidebar_style"].contains("folder_" + std::to_string(projects)));
  // can_manage is true for the owner and false for the plain member further down.
  EXPECT_EQ(owner_tree["environments"][0]["can_manage"], true);

  // The member asks with the owner's user_id and still gets only their own view.
  auto member_tree = server.get(tree_url(w, w.owner), w.member.auth()).json();
  // Projects still shows for the member, but with Secret removed from it.
  EXPECT_TRUE(member_tree["folders"][0]["environments"].empty());
  // Searching the whole dump catches Secret appearing in any field, favourites included.
  EXPECT_EQ(member_tree.dump().find("Secret"), std::string::npos);
  EXPECT_TRUE(member_tree["favorite_environments"].empty());
  // The owner's saved style is not returned, and the member has saved none of their own.
  EXPECT_TRUE(member_tree["sidebar_style"].empty());
  EXPECT_EQ(member_tree["environments"][0]["can_manage"], false);

  // Outsiders get nothing; one folder reads with the same rules, only in its own enterprise.
  EXPECT_EQ(server.get(tree_url(w, w.member), w.stranger.auth()).status, 403u);
  // Reading one folder names its enterprise. With acme the member sees Beta; with the other
  // enterprise's id the answer is 404, not 403.
  auto one = server.get("/api/folder/" + std::to_string(nested) + "?enterprise_id=" + std::to_string(w.acme.id),
                        w.member.auth());
  ASSERT_EQ(one.status, 200u) << one.body;
  EXPECT_EQ(names(one.json()["folder"]["environments"]), std::vector<std::string>{"Beta"});
  EXPECT_EQ(server
                .get("/api/folder/" + std::to_string(nested) + "?enterprise_id=" + std::to_string(w.other.id),
                     w.member.auth())
                .status,
            404u);
  // Without enterprise_id, a stranger also gets 404.
  EXPECT_EQ(server.get("/api/folder/" + std::to_string(nested), w.stranger.auth()).status, 404u);

  // The favourite toggles off again.
  EXPECT_EQ(
      send(server, Verb::post, "/api/environment/" + std::to_string(w.secret.id) + "/favorite", Json(), w.owner.auth())
          .json()["favorite"],
      false);
}

// Moving a folder: never into itself or below itself, never past the depth limit, never into
// another enterprise's folder.
TEST(FolderMoves, CyclesAndDepthAreRefused) {
  TestServer server;
  auto w = make_world(server);
  // A > B > C > D puts D at the fourth level. Loose > Loose child is a two-level subtree, and
  // Foreign lives in the stranger's enterprise.
  const auto a = folder(server, w.acme, w.owner, "A");
  const auto b = folder(server, w.acme, w.owner, "B", a);
  const auto c = folder(server, w.acme, w.owner, "C", b);
  const auto d = folder(server, w.acme, w.owner, "D", c);
  const auto loose = folder(server, w.acme, w.owner, "Loose");
  const auto loose_child = folder(server, w.acme, w.owner, "Loose child", loose);
  const auto foreign = folder(server, w.other, w.stranger, "Foreign");
  struct Case {
    const char* what;
    std::int64_t folder;
    std::string to;
    unsigned status;
    std::optional<std::int64_t> parent_after;
  };
  // Moving Loose under D would put Loose at level 5 and its child at 6, past kMaxFolderDepth, so
  // the whole subtree counts. Loose child alone lands at 5 and is accepted. Malformed target
  // expects B still under Loose, from the case before it.
  const std::vector<Case> cases{
      {"into itself", a, std::to_string(a), 422, std::nullopt},
      {"into its child", a, std::to_string(b), 422, std::nullopt},
      {"into a grandchild", a, std::to_string(d), 422, std::nullopt},
      {"into another enterprise's folder", loose, std::to_string(foreign), 422, std::nullopt},
      {"two levels under the fourth level", loose, std::to_string(d), 422, std::nullopt},
      {"one level under the fourth level", loose_child, std::to_string(d), 200, d},
      {"back to the root", loose_child, "null", 200, std::nullopt},
      {"up to the root", c, "null", 200, std::nullopt},
      {"under a sibling", b, std::to_string(loose), 200, loose},
      {"malformed target", b, "x", 422, loose},
  };
  for (const auto& k : cases) {
    auto reply =
        server.get("/api/folder/move-folder-to-folder?folder_id=" + std::to_string(k.folder) + "&folder_to_id=" + k.to,
                   w.owner.auth());
    EXPECT_EQ(reply.status, k.status) << k.what << ": " << reply.body;
    // A refused move must leave the parent as it was, so parent_after for those cases is the
    // parent the folder already had.
    EXPECT_EQ(parent_of(server, k.folder), k.parent_after) << k.what;
  }
  // Creating below the fifth level is refused the same way.
  const auto e = folder(server, w.acme, w.owner, "E", d);  // D is under the root-level C now: C > D > E
  // The padded name checks that the endpoint trims it.
  auto make = [&](std::int64_t parent) {
    return send(server, Verb::post, "/api/folder",
                Json{{"name", " Deep "}, {"parent_id", parent}, {"enterprise_id", w.acme.id}, {"emoji", ""}},
                w.owner.auth());
  };
  // E is at level 3, so Deep lands at 4, its child at 5, and one more under five would be at level
  // 6.
  auto created = make(e);
  ASSERT_EQ(created.status, 201u) << created.body;
  EXPECT_EQ(created.json()["folder"]["name"], "Deep");  // trimmed
  const auto four = created.json()["folder"]["id"].get<std::int64_t>();
  const auto five = make(four).json()["folder"]["id"].get<std::int64_t>();
  EXPECT_EQ(make(five).status, 422u);
  // Foreign belongs to another enterprise and is refused like a cross-enterprise move.
  EXPECT_EQ(make(foreign).status, 422u);
  // A whitespace-only name is refused, even though the body also leaves parent_id and emoji out.
  EXPECT_EQ(send(server, Verb::post, "/api/folder", Json{{"name", "  "}, {"enterprise_id", w.acme.id}}, w.owner.auth())
                .status,
            422u);
}

// Editing never moves a folder whatever parent_id says; deleting one hands its environments and
// sub-folders to its parent.
TEST(FolderEdits, EditNeverMovesAndDeleteReparents) {
  TestServer server;
  auto w = make_world(server);
  // Top > Mid > Low, with Alpha placed in Mid.
  const auto top = folder(server, w.acme, w.owner, "Top");
  const auto mid = folder(server, w.acme, w.owner, "Mid", top);
  const auto low = folder(server, w.acme, w.owner, "Low", mid);
  put_in(server, w.alpha, mid);

  // The body's null parent_id would send Mid to the root if edits honoured it; the checks below
  // confirm that Mid stays under Top.
  auto edit =
      send(server, Verb::put, "/api/folder/" + std::to_string(mid),
           Json{{"name", "Middle"}, {"parent_id", nullptr}, {"emoji", "🔥"}, {"color", "#aabbcc"}}, w.owner.auth());
  ASSERT_EQ(edit.status, 200u) << edit.body;
  EXPECT_EQ(edit.json()["folder"]["name"], "Middle");
  EXPECT_EQ(edit.json()["folder"]["emoji"], "🔥");
  EXPECT_EQ(edit.json()["folder"]["parent_id"], top);
  EXPECT_EQ(parent_of(server, mid), top);
  // Each body has one invalid field: a colour name instead of the '#rrggbb' form accepted above,
  // an emoji with markup characters, and an empty name.
  for (const auto& bad : {Json{{"color", "red"}}, Json{{"emoji", "<b>"}}, Json{{"name", ""}}})
    EXPECT_EQ(send(server, Verb::put, "/api/folder/" + std::to_string(mid), bad, w.owner.auth()).status, 422u)
        << bad.dump();

  // Deleting Mid should reparent Low to Top and move Alpha into Top.
  auto removed = send(server, Verb::delete_, "/api/folder/" + std::to_string(mid), Json(), w.owner.auth());
  ASSERT_EQ(removed.status, 200u) << removed.body;
  EXPECT_EQ(parent_of(server, low), top);
  auto tree = server.get(tree_url(w, w.owner), w.owner.auth()).json();
  // Top is still the only root folder, so nothing from Mid was sent to the root.
  ASSERT_EQ(tree["folders"].size(), 1u);
  EXPECT_EQ(names(tree["folders"][0]["environments"]), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(names(tree["folders"][0]["children"]), std::vector<std::string>{"Low"});
  // The deleted folder reads as 404.
  EXPECT_EQ(server.get("/api/folder/" + std::to_string(mid), w.owner.auth()).status, 404u);
}

// Moving an environment writes it into the caller's style at the position asked, numbering
// the destination 0, 1, 2, … and taking it out of the list it left.
TEST(FolderMoves, MoveItemRenumbersTheDestination) {
  TestServer server;
  auto w = make_world(server);
  // Box holds Beta and Gamma, and Alpha stays at the root.
  const auto box = folder(server, w.acme, w.owner, "Box");
  auto gamma = make_environment(server, w.acme, w.owner, "Gamma");
  put_in(server, w.beta, box);
  put_in(server, gamma, box);
  const auto key = [](const TestEnvironment& e) { return "ambiente_" + std::to_string(e.id); };
  const auto box_key = "folder_" + std::to_string(box);
  // Gamma first, then Beta, in the owner's order of the folder; Alpha at the root.
  ASSERT_EQ(
      send(server, Verb::put, "/api/folder/sidebar-style",
           Json{{"sidebar_style", {{box_key, 3}, {key(w.alpha), 0}}}, {"enterprise_id", w.acme.id}}, w.owner.auth())
          .status,
      200u);
  // The second save gives Box's entry the object form, with a position and a sort map. Here the
  // enterprise comes from the X-Enterprise-Id header, as its uuid, instead of the body.
  ASSERT_EQ(
      send(server, Verb::put, "/api/folder/sidebar-style",
           Json{{"sidebar_style",
                 {{box_key, {{"position", 3}, {"sort", {{key(gamma), 0}, {key(w.beta), 1}}}}}, {key(w.alpha), 0}}}},
           [&] {
             auto h = w.owner.auth();
             h["X-Enterprise-Id"] = w.acme.uuid;
             return h;
           }())
          .status,
      200u);
  // A null target moves the environment to the root.
  auto move = [&](const TestEnvironment& e, Json target, std::int64_t position) {
    return send(
        server, Verb::post, "/api/folder/move-item",
        Json{{"item_type", "environment"}, {"item_id", e.id}, {"target_folder_id", target}, {"position", position}},
        w.owner.auth());
  };
  // Inserting Alpha at 1 into [Gamma 0, Beta 1] gives Gamma 0, Alpha 1, Beta 2, and drops Alpha's
  // root key. Box's position 3 is kept.
  auto moved = move(w.alpha, box, 1);
  ASSERT_EQ(moved.status, 200u) << moved.body;
  auto style = moved.json()["sidebar_style"];
  EXPECT_EQ(moved.json()["environment"]["folder_id"], box);
  EXPECT_FALSE(style.contains(key(w.alpha)));
  EXPECT_EQ(style[box_key]["position"], 3);
  EXPECT_EQ(style[box_key]["sort"], (Json{{key(gamma), 0}, {key(w.alpha), 1}, {key(w.beta), 2}}));
  // Saved for the owner only.
  EXPECT_EQ(server.get(tree_url(w, w.owner), w.owner.auth()).json()["sidebar_style"], style);

  // Gamma goes to the root at 0. Box's sort only loses Gamma's key, so Alpha and Beta keep 1 and
  // 2, with no entry at 0.
  moved = move(gamma, nullptr, 0);
  ASSERT_EQ(moved.status, 200u) << moved.body;
  style = moved.json()["sidebar_style"];
  EXPECT_EQ(style[key(gamma)], 0);
  EXPECT_EQ(style[box_key]["sort"], (Json{{key(w.alpha), 1}, {key(w.beta), 2}}));  // left as it was
  EXPECT_TRUE(moved.json()["environment"]["folder_id"].is_null());
  // A bare-number folder entry becomes an object; an out-of-range position is the end.
  moved = move(gamma, box, 99);
  style = moved.json()["sidebar_style"];
  EXPECT_EQ(style[box_key]["sort"], (Json{{key(w.alpha), 0}, {key(w.beta), 1}, {key(gamma), 2}}));
  EXPECT_FALSE(style.contains(key(gamma)));

  // Only environments move this way, and the target folder must exist.
  for (const auto& bad : {Json{{"item_type", "folder"}, {"item_id", w.alpha.id}},
                          Json{{"item_type", "environment"}, {"item_id", w.alpha.id}, {"target_folder_id", 999999}}})
    EXPECT_EQ(send(server, Verb::post, "/api/folder/move-item", bad, w.owner.auth()).status, 422u) << bad.dump();
  // The style must be an object of bounded size.
  for (const auto& bad : {Json{{"sidebar_style", Json::array()}, {"enterprise_id", w.acme.id}},
                          Json{{"sidebar_style", {{"k", std::string(70 * 1024, 'x')}}}, {"enterprise_id", w.acme.id}},
                          Json{{"sidebar_style", Json::object()}}})
    EXPECT_EQ(send(server, Verb::put, "/api/folder/sidebar-style", bad, w.owner.auth()).status, 422u);
}

}  // namespace
}  // namespace kvor::testing
