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
    Migration{2, "accounts_enterprises_presence", R"sql(
      CREATE TABLE users (
        id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        email TEXT NOT NULL UNIQUE COLLATE NOCASE,
        phone TEXT,
        password_hash TEXT NOT NULL,
        email_verified_at TEXT,
        status TEXT NOT NULL DEFAULT 'offline',
        away_type TEXT,
        dnd INTEGER NOT NULL DEFAULT 0,
        profile_photo_path TEXT,
        color TEXT,
        icon_color TEXT,
        letter TEXT,
        timezone TEXT NOT NULL DEFAULT 'America/Sao_Paulo',
        desktop_theme TEXT NOT NULL DEFAULT 'system',
        language TEXT NOT NULL DEFAULT 'pt_BR',
        is_staff INTEGER NOT NULL DEFAULT 0,
        current_enterprise_id INTEGER,
        last_enterprise_id INTEGER,
        activity_platform TEXT,
        activity_active INTEGER,
        activity_at TEXT,
        deleted_at TEXT,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      -- Bearer tokens are kept only as SHA-256 hashes. kind 'admin' tokens expire.
      CREATE TABLE sessions (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        token_hash TEXT NOT NULL UNIQUE,
        kind TEXT NOT NULL CHECK (kind IN ('user', 'admin')),
        platform TEXT,
        app_version TEXT,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        expires_at TEXT
      );
      CREATE INDEX sessions_user ON sessions(user_id);
      -- One-time codes by purpose, hashed, single use, expiring, with an attempt counter.
      CREATE TABLE one_time_codes (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        purpose TEXT NOT NULL,
        code_hash TEXT NOT NULL,
        expires_at TEXT NOT NULL,
        attempts INTEGER NOT NULL DEFAULT 0,
        used_at TEXT,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX one_time_codes_lookup ON one_time_codes(purpose, code_hash);
      CREATE INDEX one_time_codes_user ON one_time_codes(user_id, purpose);
      -- Development mail sink: what would be e-mailed lands here, never in the log.
      CREATE TABLE dev_outbox (
        id INTEGER PRIMARY KEY,
        email TEXT NOT NULL,
        purpose TEXT NOT NULL,
        code TEXT,
        link TEXT,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE TABLE enterprises (
        id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        description TEXT NOT NULL DEFAULT '',
        photo TEXT NOT NULL DEFAULT '',
        links TEXT NOT NULL DEFAULT '',
        profile_photo_path TEXT,
        color TEXT,
        letter TEXT NOT NULL,
        letter_color TEXT NOT NULL,
        plan_name TEXT NOT NULL DEFAULT 'Free',
        created_by INTEGER REFERENCES users(id),
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        deleted_at TEXT
      );
      CREATE TABLE memberships (
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'manager', 'member')),
        is_default INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        PRIMARY KEY (enterprise_id, user_id)
      );
      CREATE INDEX memberships_user ON memberships(user_id);
      -- A removed member is remembered so that the client can be told access was withdrawn.
      CREATE TABLE removed_memberships (
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        removed_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        PRIMARY KEY (enterprise_id, user_id)
      );
      CREATE TABLE invitations (
        id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL UNIQUE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        email TEXT NOT NULL COLLATE NOCASE,
        role TEXT NOT NULL CHECK (role IN ('admin', 'manager', 'member')),
        status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'rejected', 'revoked')),
        invited_by INTEGER REFERENCES users(id),
        accepted_by INTEGER REFERENCES users(id),
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        accepted_at TEXT
      );
      CREATE INDEX invitations_email ON invitations(email, status);
      CREATE TABLE presence_connections (
        connection_id TEXT PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        device TEXT NOT NULL,
        state TEXT NOT NULL CHECK (state IN ('active', 'idle')),
        last_seen TEXT NOT NULL
      );
      CREATE INDEX presence_connections_user ON presence_connections(user_id);
    )sql"},
    Migration{3, "presence_activity", R"sql(
      -- Activity reports per platform, so that a window losing focus does not override
      -- another platform that is still in use.
      CREATE TABLE user_activity (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        platform TEXT NOT NULL CHECK (platform IN ('desktop', 'web')),
        active INTEGER NOT NULL,
        at TEXT NOT NULL,
        PRIMARY KEY (user_id, platform)
      );
    )sql"},
    Migration{4, "desktop_releases", R"sql(
      -- Published desktop releases: the archive's file name in <data dir>/releases/ and the
      -- Base64 of its .minisig file.
      CREATE TABLE desktop_releases (
        id INTEGER PRIMARY KEY,
        version TEXT NOT NULL,
        target TEXT NOT NULL,
        arch TEXT NOT NULL,
        notes TEXT NOT NULL DEFAULT '',
        pub_date TEXT NOT NULL,
        archive TEXT NOT NULL,
        signature TEXT NOT NULL,
        is_critical INTEGER NOT NULL DEFAULT 0,
        UNIQUE (version, target, arch)
      );
    )sql"},
};
}  // namespace

std::span<const Migration> migrations() {
  return kMigrations;
}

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
