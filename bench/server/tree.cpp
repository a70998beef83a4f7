// Sidebar tree benchmark: a real server in this process seeded with `--seed demo`, plus 40
// folders (10 of them nested one level) and environments up to 300 in all, spread over the
// folders and the root, a third of them private. Over loopback HTTP with one keep-alive
// connection it times GET /api/folder (the whole tree with favourites and the sidebar style)
// for the enterprise owner and for a plain member (who sees only the public environments and
// those listed for them), and GET /api/environment/user?search=… (the one-word search).
// Prints p50/p99/max per operation.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/server_app.hpp"
#include "auth/sessions.hpp"
#include "modules/folders/folders.hpp"
#include "modules/workspace/store.hpp"
#include "support.hpp"

namespace {

using kvor::bench::HttpClient;
using kvor::bench::Stats;
using kvor::bench::timed;

using Json = nlohmann::json;

}  // namespace

int main(int argc, char** argv) {
  // Only the exact form "--rounds N" as the first two arguments changes the number of timed
  // rounds; anything else, including no arguments, keeps 30.
  const int rounds = argc > 2 && std::string{argv[1]} == "--rounds" ? std::stoi(argv[2]) : 30;
  std::random_device random;
  // A random suffix keeps runs apart in the temp directory; the folder is removed at the end
  // whether or not the run failed.
  const auto data_dir = std::filesystem::temp_directory_path() / ("kvor-bench-tree-" + std::to_string(random()));
  kvor::app::Options options;
  // Port 0 lets the system choose a free port; the client below asks the server which one it got.
  options.port = 0;
  options.payments_port = 0;
  options.threads = 2;
  options.data_dir = data_dir;
  options.seed = "demo";
  // No request below logs in, because sessions are written straight into the database, so the
  // password cost never touches the timed figures.
  options.password_cost = kvor::crypto::PasswordCost::cheapest();
  int status = 0;
  try {
    kvor::app::ServerApp server(options, [](const std::string&) {});
    server.start();
    std::string owner_token, member_token;
    std::int64_t enterprise_id = 0;
    std::size_t environments = 0, folders = 0;
    // All setup runs on the server's own database in one transaction, before any request, so the
    // timed calls see the finished tree.
    server.database().with([&](kvor::db::Connection& db) {
      db.transaction([&] {
        const auto owner = db.query_one("SELECT id FROM users WHERE email = 'owner@demo.kvor.local'")->integer("id");
        const auto member = db.query_one("SELECT id FROM users WHERE email = 'marco@demo.kvor.local'")->integer("id");
        owner_token = kvor::auth::issue_session(db, owner, "user");
        member_token = kvor::auth::issue_session(db, member, "user");
        enterprise_id =
            db.query_one("SELECT enterprise_id FROM memberships WHERE user_id = ? AND role = 'owner'", {owner})
                ->integer("enterprise_id");
        // Existing folders count toward the 40, so the loop only tops up what the seed left.
        std::vector<std::int64_t> ids;
        for (const auto& row : db.query("SELECT id FROM folders WHERE enterprise_id = ?", {enterprise_id}))
          ids.push_back(row.integer("id"));
        while (ids.size() < 40) {
          // A folder whose index leaves 3 after dividing by 4 goes under the folder made just
          // before it, and the others get 0. From an empty start, indices 3, 7, …, 39 are nested,
          // which gives 10.
          const auto parent = ids.size() % 4 == 3 ? ids[ids.size() - 1] : 0;  // every fourth one nested
          ids.push_back(kvor::modules::folders::create_folder(db, enterprise_id, owner,
                                                              "Pasta " + std::to_string(ids.size()), parent));
        }
        folders = ids.size();
        auto count = [&] {
          return static_cast<std::size_t>(
              db.query_one("SELECT COUNT(*) AS n FROM environments WHERE enterprise_id = ? AND deleted_at IS NULL",
                           {enterprise_id})
                  ->integer("n"));
        };
        // Starting at the current count brings the total to 300. The index i also drives every
        // pattern below: i = 0 is private, stays at the root, is listed for the member and is a
        // favourite.
        for (std::size_t i = count(); i < 300; ++i) {
          const auto id =
              kvor::workspace::create_environment(db, enterprise_id, owner, "Ambiente " + std::to_string(i) + " ação",
                                                  i % 3 == 0 ? "private" : "public", "", "#3b82f6");
          // Every fifth environment stays at the root, and the rest cycle through the folders by i
          // modulo the folder count. For example, i = 41 with 40 folders goes to ids[1].
          if (i % 5 != 0) db.exec("UPDATE environments SET folder_id = ? WHERE id = ?", {ids[i % ids.size()], id});
          // Every ninth environment is listed for the member with edit rights, on top of the
          // public ones they see.
          if (i % 9 == 0)
            db.exec(
                "INSERT INTO environment_permissions (environment_id, user_id, role_environment) VALUES (?, ?, "
                "'edit')",
                {id, member});
          if (i % 20 == 0)
            db.exec("INSERT INTO favorite_environments (user_id, environment_id) VALUES (?, ?)", {owner, id});
        }
        // Counted again so the printout reports what is really there, seeded rows included.
        environments = count();
      });
    });
    HttpClient http(server.port());
    const auto tree_target = "/api/folder?enterprise_id=" + std::to_string(enterprise_id);
    // The search word is the unaccented spelling of the last word of every made-up name.
    const auto search_target = "/api/environment/user?enterprise_id=" + std::to_string(enterprise_id) + "&search=acao";
    for (int i = 0; i < 3; ++i) http.get(tree_target, owner_token);  // warm the statement cache
    Stats owner, member, search;
    std::size_t owner_bytes = 0, member_bytes = 0;
    // Each round runs the three requests in turn over the same keep-alive connection.
    for (int i = 0; i < rounds; ++i) {
      owner.ms.push_back(timed([&] { http.get(tree_target, owner_token); }));
      // The size is read right after each tree request, before the next call replaces it, so the
      // owner's and the member's trees are reported apart.
      owner_bytes = http.bytes;
      member.ms.push_back(timed([&] { http.get(tree_target, member_token); }));
      member_bytes = http.bytes;
      search.ms.push_back(timed([&] { http.get(search_target, member_token); }));
    }
    std::printf("tree: %zu environments in %zu folders\n", environments, folders);
    std::printf("GET /folder as the owner (%zu KiB):  %s\n", owner_bytes / 1024, owner.line().c_str());
    std::printf("GET /folder as a member (%zu KiB):   %s\n", member_bytes / 1024, member.line().c_str());
    std::printf("GET /environment/user?search (50 max): %s\n", search.line().c_str());
    // The server is stopped and waited for before its data folder is deleted.
    server.stop();
    server.wait();
  } catch (const std::exception& e) {
    std::cerr << "tree benchmark failed: " << e.what() << '\n';
    status = 1;
  }
  std::filesystem::remove_all(data_dir);
  return status;
}
