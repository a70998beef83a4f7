/*
 * Runs migrate and Connection against a fresh SQLite file in a temporary directory. The first test
 * checks that migrations apply once and that a failing one leaves no trace. The second checks that
 * bound parameters are stored verbatim and that constraint violations surface as Error.
 */
#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include "testing/test_server.hpp"

namespace kvor::db {
namespace {

TEST(Migrations, ApplyOnceInOrderAndRollBackAFailedOne) {
  testing::TempDir dir;
  Connection conn(dir.path() / "t.db");
  const Migration good[] = {{1, "a", "CREATE TABLE a (x INTEGER);"}, {2, "b", "CREATE TABLE b (y TEXT);"}};
  EXPECT_EQ(migrate(conn, good), 2);
  // Returns 0 because numbers 1 and 2 are already recorded.
  EXPECT_EQ(migrate(conn, good), 0);

  // Only number 3 is new; its INSERT names a missing table, so the script fails after creating c.
  const Migration bad[] = {good[0], good[1], {3, "c", "CREATE TABLE c (z INTEGER); INSERT INTO nowhere VALUES (1);"}};
  EXPECT_THROW(migrate(conn, bad), Error);
  // Table c must be absent, so its CREATE was rolled back together with the failed INSERT.
  EXPECT_FALSE(conn.query_one("SELECT 1 FROM sqlite_master WHERE name = 'c'"));
  EXPECT_FALSE(conn.query_one("SELECT 1 FROM schema_migrations WHERE number = 3"));
}

TEST(Database, BindsValuesInsteadOfSplicingThem) {
  testing::TempDir dir;
  Connection conn(dir.path() / "t.db");
  conn.exec_script("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT UNIQUE, note TEXT)");
  const std::string hostile = "x'); DROP TABLE people; --";
  // The quote and SQL in hostile stay plain data, and nullptr binds NULL.
  conn.exec("INSERT INTO people (name, note) VALUES (?, ?)", {hostile, nullptr});
  auto row = conn.query_one("SELECT id, name, note FROM people WHERE name = ?", {hostile});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("name"), hostile);
  EXPECT_TRUE(row->is_null("note"));
  EXPECT_EQ(row->integer("id"), conn.last_insert_id());
  try {
    // name is UNIQUE, so inserting the same value again must fail with a constraint error.
    conn.exec("INSERT INTO people (name) VALUES (?)", {hostile});
    FAIL() << "duplicate accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(e.constraint());
  }
}

}  // namespace
}  // namespace kvor::db
