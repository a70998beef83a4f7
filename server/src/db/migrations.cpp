#include "db/migrations.hpp"

#include <array>

namespace kvor::db {

namespace {
// Append new migrations at the end with the next number; never edit one that has shipped.
constexpr std::array kMigrations{
    Migration{1, "settings", R"sql(
      CREATE TABLE settings (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL
      );
    )sql"},
};
}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

int migrate(Connection& db, std::span<const Migration> list) {
  db.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      " number INTEGER PRIMARY KEY, name TEXT NOT NULL,"
      " applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')))");
  int applied = 0;
  for (const auto& migration : list) {
    if (db.query_one("SELECT 1 FROM schema_migrations WHERE number = ?", {migration.number})) continue;
    db.transaction([&] {
      db.exec_script(migration.sql);
      db.exec("INSERT INTO schema_migrations (number, name) VALUES (?, ?)", {migration.number, migration.name});
    });
    ++applied;
  }
  return applied;
}

}  // namespace kvor::db
