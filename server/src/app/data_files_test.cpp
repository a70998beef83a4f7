// The data folder and the database a start creates belong to their owner alone, whatever
// the process's umask: they hold the push secret, session hashes and the outbox's codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/server_app.hpp"
#include "testing/test_server.hpp"

namespace kvor::app {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(DataFiles, ANewFolderAndDatabaseAreTheOwnersAlone) {
  testing::TempDir dir;
  const auto old_mask = ::umask(022);
  Options options;
  options.data_dir = dir.path() / "nested" / "data";
  {
    auto database = open_database(options);
    database->with([](db::Connection& db) { db.exec("INSERT INTO settings (key, value) VALUES ('k', 'v')"); });
    EXPECT_EQ(mode_of(options.data_dir), 0700u);
    for (const auto* name : {"kvor.db", "kvor.db-wal", "kvor.db-shm"})
      if (std::filesystem::exists(options.data_dir / name)) {
        EXPECT_EQ(mode_of(options.data_dir / name), 0600u) << name;
      }
    EXPECT_EQ(mode_of(options.data_dir / "kvor.db"), 0600u);
  }
  load_or_create_push_secret(options.data_dir);
  EXPECT_EQ(mode_of(options.data_dir / "push-secret"), 0600u);
  ::umask(old_mask);
}

}  // namespace
}  // namespace kvor::app
