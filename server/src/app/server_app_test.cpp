/*
 * End-to-end checks of the server over real sockets. Most tests start a TestServer with chosen
 * Options and send HTTP requests to its main or payments port, then assert on status, body and
 * headers. They cover the health route and the JSON error envelope, CORS for the client origin,
 * serving the web client with its single-page fallback and page security headers, start-up refusal
 * on a taken port or an unusable data folder, and creating, seeding and reopening the database.
 */
#include "app/server_app.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/web_policy.hpp"
#include "testing/test_server.hpp"

namespace kvor::app {
namespace {

using testing::TestServer;

TEST(ServerApp, AnswersHealthAndTheErrorEnvelopeOverHttp) {
  TestServer server;
  auto health = server.get("/api/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.json(), (http::Json{{"status", "ok"}}));

  // Unknown routes still answer with the JSON error envelope: a message plus an errors object.
  auto missing = server.get("/api/no-such-thing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["message"], "Not found");
  EXPECT_TRUE(missing.json()["errors"].is_object());

  // A known path with the wrong verb gets 405, not 404, and the payments listener answers the same
  // health route.
  EXPECT_EQ(server.post("/api/health", http::Json::object()).status, 405);
  auto payments = testing::request(server.payments_port(), http::Verb::get, "/api/health");
  EXPECT_EQ(payments.status, 200);
}

TEST(ServerApp, AllowsOnlyTheClientOriginsThroughCors) {
  TestServer server;
  auto shell = server.get("/api/health", {{"Origin", "kvor-app://localhost"}});
  EXPECT_EQ(shell.header("access-control-allow-origin"), "kvor-app://localhost");
  EXPECT_EQ(shell.header("access-control-allow-credentials"), "true");
  // Any origin other than the client shell's gets neither CORS header, so a browser withholds the
  // answer from that page.
  auto stranger = server.get("/api/health", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(stranger.header("access-control-allow-origin"), "");
  EXPECT_EQ(stranger.header("access-control-allow-credentials"), "");
  auto preflight = testing::request(server.port(), http::Verb::options, "/api/health", {},
                                    {{"Origin", "kvor-app://localhost"},
                                     {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Headers", "authorization, content-type"}});
  // The preflight answers 204 with no body and echoes the requested headers back as allowed.
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "authorization, content-type");
  EXPECT_EQ(preflight.header("access-control-allow-credentials"), "true");
}

TEST(ServerApp, ServesTheWebClientWithTheSinglePageFallback) {
  testing::TempDir web;
  std::filesystem::create_directories(web.path() / "assets");
  std::ofstream(web.path() / "index.html") << "<html>app</html>";
  std::ofstream(web.path() / "assets" / "app-1.js") << "console.log(1)";
  // secret.txt sits beside the web root, not inside it; the traversal cases below must fall back
  // to index.html instead of reaching it, whether the dots are literal or percent-encoded.
  std::ofstream(web.path().parent_path() / "secret.txt") << "secret";
  Options options;
  options.web_root = web.path();
  TestServer server(options);

  struct Case {
    std::string target;
    unsigned status;
    std::string body_part;
    std::string type_part;
  };
  for (const auto& c : std::vector<Case>{
           {"/", 200, "app", "text/html"},
           {"/c/123/e/456/k", 200, "app", "text/html"},
           {"/assets/app-1.js", 200, "console.log", "text/javascript"},
           {"/assets/missing-chunk.js", 404, "Not found", "application/json"},
           {"/../secret.txt", 200, "app", "text/html"},
           {"/%2e%2e/secret.txt", 200, "app", "text/html"},
       }) {
    auto reply = server.get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_NE(reply.body.find(c.body_part), std::string::npos) << c.target << ": " << reply.body;
    EXPECT_NE(reply.header("content-type").find(c.type_part), std::string::npos) << c.target;
  }
  // Asset responses must carry an immutable cache-control.
  EXPECT_NE(server.get("/assets/app-1.js").header("cache-control").find("immutable"), std::string::npos);
}

TEST(ServerApp, ServesTheWebClientUnderThePagePolicyNamingItsOwnPorts) {
  testing::TempDir web;
  std::ofstream(web.path() / "index.html") << "<html>app</html>";
  Options options;
  options.web_root = web.path();
  TestServer server(options);

  // The policy's connect-src must name the ports actually bound, read from the running server;
  // push uses ws on the main port.
  const auto own = "http://127.0.0.1:" + std::to_string(server.port());
  const auto payments = "http://127.0.0.1:" + std::to_string(server.payments_port());
  const auto push = "ws://127.0.0.1:" + std::to_string(server.port());
  for (const auto* target : {"/", "/c/123/e/456/k"}) {
    auto page = server.get(target);
    EXPECT_EQ(page.header("content-security-policy"),
              web::content_security_policy({own, payments, push, web::configured_peers().outside_scripts}))
        << target;
    EXPECT_NE(page.header("content-security-policy").find("connect-src 'self' " + own + " " + payments + " " + push),
              std::string::npos);
    EXPECT_EQ(page.header("x-frame-options"), "DENY");
    EXPECT_EQ(page.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
  }
  // The API's JSON answers are not pages and carry none of it.
  EXPECT_EQ(server.get("/api/health").header("content-security-policy"), "");
}

TEST(ServerApp, RefusesATakenPortBeforeWritingAnything) {
  TestServer first;
  testing::TempDir dir;
  Options options;
  options.port = first.port();
  // Only the main port collides here, so the failure comes from that port alone.
  options.payments_port = 0;
  options.data_dir = dir.path() / "data";
  EXPECT_THROW(ServerApp{options}, StartError);
  // The port is bound before the data folder is touched, so a refused start leaves no folder
  // behind.
  EXPECT_FALSE(std::filesystem::exists(options.data_dir));
}

TEST(ServerApp, RefusesADataFolderItCannotCreate) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  Options options;
  // The data folder's parent is a plain file, so creating it must fail as a StartError naming the
  // cause.
  options.data_dir = dir.path() / "plain-file" / "data";
  try {
    open_database(options);
    FAIL() << "opened a database under a file";
  } catch (const StartError& e) {
    EXPECT_NE(std::string{e.what()}.find("cannot create data folder"), std::string::npos) << e.what();
  }
}

TEST(ServerApp, CreatesSeedsAndReopensTheDatabase) {
  testing::TempDir dir;
  Options options;
  options.data_dir = dir.path();
  options.seed = "demo";
  {
    auto db = open_database(options);
    auto seeded =
        db->with([](db::Connection& c) { return c.query_one("SELECT value FROM settings WHERE key = 'seed'"); });
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->text("value"), "demo");
  }
  // No leftover file may start with kvor.db.new, the temporary name a new database is built under
  // before renaming.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("kvor.db.new", 0), std::string::npos);
  // A second open of the now existing database must succeed.
  EXPECT_NO_THROW(open_database(options));
}

}  // namespace
}  // namespace kvor::app
