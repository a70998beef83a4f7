/*
 * Tests the desktop update service through a running test server and checks `compare_versions`
 * directly. The local `publish` helper writes a small archive and a `.minisig` file into the
 * server's data folder and records them through `modules::updates::publish`. The tests then read
 * the update, archive and latest-release endpoints to check their statuses, manifest fields, the
 * archive bytes, platform filtering, ordering and the critical flag.
 */
#include "modules/updates/updates.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/test_server.hpp"

namespace kvor::testing {
namespace {

namespace fs = std::filesystem;
using modules::updates::compare_versions;
using modules::updates::NewRelease;

// A release with a placeholder archive and signature file; the service does not read them.
void publish(TestServer& server, const std::string& version, const std::string& arch = "x86_64",
             bool critical = false) {
  // The source sits in the data folder's root under an `in-` name; the archive is served back from
  // the releases folder with the body written here, which the archive test compares against.
  const fs::path archive = server.data_dir() / ("in-" + version + ".tar.gz");
  std::ofstream(archive, std::ios::binary) << "archive " << version;
  std::ofstream(archive.string() + ".minisig") << "untrusted comment: test\nRUQ=\ntrusted comment: t\nAA==\n";
  NewRelease r;
  r.version = version;
  r.arch = arch;
  r.archive = archive;
  r.signature = archive.string() + ".minisig";
  r.notes = "notes " + version;
  r.critical = critical;
  // `publish` runs inside the connection wrapper and returns error text, where empty means
  // success; the ASSERT only ends this helper, not the calling test.
  const auto error = server.db().with(
      [&](db::Connection& db) { return modules::updates::publish(db, server.context().options.data_dir, r); });
  ASSERT_EQ(error, "");
}

// The update check is public: the desktop asks before anyone signs in, without credentials.
TEST(Updates, AnswersNoContentWhenNothingNewerExists) {
  TestServer server;
  // With no releases at all the answer is 204.
  EXPECT_EQ(server.get("/api/desktop/updates/linux-x86_64/1.0.36").status, 204u);
  publish(server, "1.0.36");
  publish(server, "1.0.35");
  // This release is for aarch64, so the linux-x86_64 check ignores it even though its version is
  // higher.
  publish(server, "1.0.40", "aarch64");
  EXPECT_EQ(server.get("/api/desktop/updates/linux-x86_64/1.0.36").status, 204u);
  // A client newer than every x86_64 release also gets 204, not an older manifest.
  EXPECT_EQ(server.get("/api/desktop/updates/linux-x86_64/1.0.37").status, 204u);
}

TEST(Updates, AnswersTheNewestReleaseWithItsArchive) {
  TestServer server;
  // 1.0.37 must win over its own prerelease 1.0.37-rc.1 and over 1.0.9, which would sort above
  // 1.0.37 if compared as text.
  publish(server, "1.0.37");
  publish(server, "1.0.37-rc.1");
  publish(server, "1.0.9");
  // The archive's address is built from the Host the client asked for.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto reply = server.get("/api/desktop/updates/linux-x86_64/1.0.36", {{"Host", host}});
  ASSERT_EQ(reply.status, 200u);
  const auto manifest = reply.json();
  EXPECT_EQ(manifest["version"], "1.0.37");
  EXPECT_EQ(manifest["notes"], "notes 1.0.37");
  EXPECT_TRUE(manifest["signature"].is_string());
  // `pub_date` is a UTC timestamp ending in Z.
  EXPECT_TRUE(manifest["pub_date"].get<std::string>().ends_with("Z"));
  const std::string url = manifest["url"];
  const std::string prefix = "http://127.0.0.1:" + std::to_string(server.port());
  // `rfind(prefix, 0) == 0` checks that the URL starts with the prefix; the rest is the path
  // fetched next.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  auto archive = server.get(url.substr(prefix.size()));
  EXPECT_EQ(archive.status, 200u);
  EXPECT_EQ(archive.body, "archive 1.0.37");
}

// The first loop expects 400 for a platform without an arch, a non-numeric version and a two-part
// version. The second expects 404 for an unpublished file in the releases folder, an encoded
// parent-directory path and a dot file.
TEST(Updates, RefusesBadPathsAndUnknownArchives) {
  TestServer server;
  publish(server, "1.0.37");
  std::ofstream(server.context().options.data_dir / "releases" / "stray.tar.gz") << "not published";
  for (const char* path : {"/api/desktop/updates/linux/1.0.36", "/api/desktop/updates/linux-x86_64/latest",
                           "/api/desktop/updates/linux-x86_64/1.0"})
    EXPECT_EQ(server.get(path).status, 400u) << path;
  for (const char* path :
       {"/api/desktop/releases/stray.tar.gz", "/api/desktop/releases/..%2Fkvor.db", "/api/desktop/releases/.hidden"})
    EXPECT_EQ(server.get(path).status, 404u) << path;
}

TEST(Updates, LatestReleaseCarriesTheCriticalFlag) {
  TestServer server;
  // With nothing published the latest release is 404.
  EXPECT_EQ(server.get("/api/releases/latest").status, 404u);
  publish(server, "1.0.37", "x86_64", true);
  // Publishing 1.0.36 after 1.0.37 does not replace it, so "latest" goes by version, not by
  // publication order.
  publish(server, "1.0.36");
  auto latest = server.get("/api/releases/latest").json();
  EXPECT_EQ(latest["version"], "1.0.37");
  EXPECT_EQ(latest["is_critical"], true);
}

TEST(Updates, OrdersSemanticVersions) {
  // Every pair is compared, so the order, its reverse and equality are all checked. Prerelease
  // identifiers that are numbers compare as numbers (beta.2 < beta.11), and each prerelease ranks
  // below its release.
  const std::vector<std::string> ordered{"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0",
                                         "1.0.9",       "1.0.10",        "1.0.36",       "1.0.37",        "2.0.0"};
  for (std::size_t i = 0; i < ordered.size(); ++i)
    for (std::size_t j = 0; j < ordered.size(); ++j)
      EXPECT_EQ(compare_versions(ordered[i], ordered[j]), i < j   ? -1
                                                          : i > j ? 1
                                                                  : 0)
          << ordered[i] << " " << ordered[j];
  // Only the left side is malformed here: empty, two parts, a non-numeric part, a leading zero and
  // four parts each yield nullopt.
  for (const char* bad : {"", "1.0", "1.0.x", "01.0.0", "1.0.0.0"}) EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
}

}  // namespace
}  // namespace kvor::testing
