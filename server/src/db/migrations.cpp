/*
 * Holds the schema as numbered SQL scripts and applies those a database has not yet recorded.
 * migrate() creates the schema_migrations ledger if needed and walks the list in array order. It
 * skips each number already in the ledger and runs the rest one at a time, each in a transaction
 * with its ledger row. A script therefore lands together with its record or not at all. Later
 * scripts alter tables made by earlier ones, so list order matters. Both functions use spans, so a
 * caller can pass its own list.
 */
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
    Migration{5, "enterprise_preferences", R"sql(
      -- Each member's layout preferences inside one enterprise: a small JSON map of sections.
      CREATE TABLE enterprise_preferences (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        data TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        PRIMARY KEY (user_id, enterprise_id)
      );
      -- An e-mail or phone waiting for its code; it replaces the stored one once proven.
      CREATE TABLE pending_contacts (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('email', 'phone')),
        target TEXT NOT NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        PRIMARY KEY (user_id, kind)
      );
    )sql"},
    Migration{6, "workspaces", R"sql(
      -- Environments (boards) of an enterprise. privacy 'public': every member of the
      -- enterprise may view it; 'private': only the people listed in environment_permissions.
      CREATE TABLE environments (
        id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL UNIQUE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        photo TEXT NOT NULL DEFAULT '',
        color TEXT NOT NULL DEFAULT '',
        folder_id INTEGER,
        lead INTEGER NOT NULL DEFAULT 0,
        privacy TEXT NOT NULL DEFAULT 'public' CHECK (privacy IN ('public', 'private')),
        only_member INTEGER NOT NULL DEFAULT 0,
        annex_grid_size TEXT,
        created_by INTEGER REFERENCES users(id),
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        deleted_at TEXT
      );
      CREATE INDEX environments_enterprise ON environments(enterprise_id);
      CREATE TABLE environment_permissions (
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        role_environment TEXT NOT NULL
          CHECK (role_environment IN ('owner', 'complete_access', 'edit', 'comment', 'view')),
        PRIMARY KEY (environment_id, user_id)
      );
      CREATE INDEX environment_permissions_user ON environment_permissions(user_id);
      -- Where the native card fields show (BOTH, CARD, DETAIL, NONE, ONLY_CARD).
      CREATE TABLE environment_field_visibility (
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        field TEXT NOT NULL,
        view_option TEXT NOT NULL,
        PRIMARY KEY (environment_id, field)
      );
      CREATE TABLE user_environment_prefs (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        card_painel_size TEXT,
        annex_grid_size TEXT,
        column_visibility TEXT NOT NULL DEFAULT '{}',
        PRIMARY KEY (user_id, environment_id)
      );
      CREATE TABLE pipelines (
        id INTEGER PRIMARY KEY,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        sort INTEGER NOT NULL DEFAULT 0,
        color TEXT NOT NULL DEFAULT '',
        photo TEXT NOT NULL DEFAULT '',
        hide INTEGER NOT NULL DEFAULT 0,
        only_responsable_card INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX pipelines_environment ON pipelines(environment_id, sort);
      CREATE TABLE cards (
        id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL UNIQUE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        title TEXT NOT NULL DEFAULT '',
        description TEXT,
        content TEXT,
        annotation TEXT,
        email TEXT,
        phone TEXT,
        name TEXT,
        priority TEXT,
        date TEXT,
        due_date TEXT,
        start_date TEXT,
        end_date TEXT,
        date_conclusion TEXT,
        progress TEXT,
        status TEXT,
        status_changed_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        user_id INTEGER REFERENCES users(id),
        pipeline_id INTEGER REFERENCES pipelines(id) ON DELETE SET NULL,
        parent_card_id INTEGER REFERENCES cards(id) ON DELETE SET NULL,
        checklist INTEGER NOT NULL DEFAULT 0,
        recurrent INTEGER NOT NULL DEFAULT 0,
        recurrent_parent_id INTEGER,
        private INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        deleted_at TEXT
      );
      CREATE INDEX cards_parent ON cards(parent_card_id);
      CREATE INDEX cards_enterprise ON cards(enterprise_id);
      -- A card's placements: one per environment it is shared into. sort_card is the position
      -- in the column; no two live placements of a column share one (a trashed card's
      -- placement keeps no position).
      CREATE TABLE card_pivots (
        id INTEGER PRIMARY KEY,
        card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        pipeline_id INTEGER REFERENCES pipelines(id) ON DELETE SET NULL,
        sort_card INTEGER,
        default_environment INTEGER NOT NULL DEFAULT 0,
        UNIQUE (card_id, environment_id)
      );
      CREATE UNIQUE INDEX card_pivots_position ON card_pivots(pipeline_id, sort_card);
      CREATE INDEX card_pivots_environment ON card_pivots(environment_id);
      CREATE TABLE input_cards (
        id INTEGER PRIMARY KEY,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        type TEXT NOT NULL,
        sort INTEGER NOT NULL DEFAULT 0,
        hide INTEGER NOT NULL DEFAULT 0,
        view_option TEXT NOT NULL DEFAULT 'BOTH',
        relation_environment_id INTEGER REFERENCES environments(id) ON DELETE SET NULL
      );
      CREATE INDEX input_cards_environment ON input_cards(environment_id);
      CREATE TABLE option_selects (
        id INTEGER PRIMARY KEY,
        input_card_id INTEGER NOT NULL REFERENCES input_cards(id) ON DELETE CASCADE,
        content TEXT NOT NULL,
        color TEXT NOT NULL DEFAULT ''
      );
      CREATE TABLE content_inputs (
        id INTEGER PRIMARY KEY,
        card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
        input_card_id INTEGER NOT NULL REFERENCES input_cards(id) ON DELETE CASCADE,
        content TEXT,
        option_select_id INTEGER REFERENCES option_selects(id) ON DELETE SET NULL,
        relation_card_id INTEGER REFERENCES cards(id) ON DELETE SET NULL,
        UNIQUE (card_id, input_card_id)
      );
      CREATE TABLE label_cards (
        id INTEGER PRIMARY KEY,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        color TEXT NOT NULL DEFAULT '',
        sort INTEGER NOT NULL DEFAULT 0
      );
      CREATE INDEX label_cards_environment ON label_cards(environment_id);
      CREATE TABLE label_card_active (
        id INTEGER PRIMARY KEY,
        label_card_id INTEGER NOT NULL REFERENCES label_cards(id) ON DELETE CASCADE,
        card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
        UNIQUE (card_id, label_card_id)
      );
      -- Assignees; on a private card they are the people besides its creator who may see it.
      CREATE TABLE responsables (
        card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        role TEXT,
        PRIMARY KEY (card_id, user_id)
      );
      CREATE INDEX responsables_user ON responsables(user_id);
    )sql"},
    Migration{7, "folders_sidebar", R"sql(
      -- Folders that group an enterprise's environments in the sidebar; they nest through
      -- parent_id. environments.folder_id names the folder holding an environment (NULL: root).
      CREATE TABLE folders (
        id INTEGER PRIMARY KEY,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        parent_id INTEGER REFERENCES folders(id) ON DELETE SET NULL,
        name TEXT NOT NULL,
        emoji TEXT NOT NULL DEFAULT '',
        color TEXT NOT NULL DEFAULT '',
        created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX folders_enterprise ON folders(enterprise_id, parent_id);
      CREATE INDEX environments_folder ON environments(folder_id);
      -- Each user's favourite environments.
      CREATE TABLE favorite_environments (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        PRIMARY KEY (user_id, environment_id)
      );
      -- Each user's order and open state of the sidebar tree in one enterprise (a JSON map).
      CREATE TABLE sidebar_styles (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        data TEXT NOT NULL,
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        PRIMARY KEY (user_id, enterprise_id)
      );
      -- The views (1 board, 2 list, 3 calendar, 4 charts) a user has switched on in an environment.
      CREATE TABLE view_pipeline_users (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        all_view_id INTEGER NOT NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        UNIQUE (user_id, environment_id, all_view_id)
      );
    )sql"},
    Migration{8, "card_history", R"sql(
      -- What changed on a card, by whom: one row per changed field or move.
      CREATE TABLE card_history (
        id INTEGER PRIMARY KEY,
        card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
        user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
        type TEXT NOT NULL,
        field TEXT NOT NULL,
        old_value TEXT,
        new_value TEXT,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX card_history_by_card ON card_history (card_id, id);
    )sql"},
    Migration{9, "event_sequences", R"sql(
      -- The number of the last event published on each environment's channel and on each
      -- user's channel (workspace events), given inside the transaction that made the change.
      ALTER TABLE environments ADD COLUMN event_seq INTEGER NOT NULL DEFAULT 0;
      CREATE TABLE user_event_seq (
        user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
        seq INTEGER NOT NULL DEFAULT 0
      );
      -- An environment's switch that hides inputs without a value on its cards (present: on).
      CREATE TABLE hidden_input_null (
        id INTEGER PRIMARY KEY,
        environment_id INTEGER NOT NULL UNIQUE REFERENCES environments(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
    )sql"},
    Migration{10, "card_title_search", R"sql(
      -- Card titles folded (lower case, no accents: kvor_fold) in a trigram index, so that a
      -- substring search reads the index instead of every title. Kept in step by triggers;
      -- the rowid is the card's id.
      CREATE VIRTUAL TABLE card_search USING fts5(title, tokenize = 'trigram');
      INSERT INTO card_search (rowid, title) SELECT id, kvor_fold(title) FROM cards;
      CREATE TRIGGER cards_search_insert AFTER INSERT ON cards BEGIN
        INSERT INTO card_search (rowid, title) VALUES (new.id, kvor_fold(new.title));
      END;
      CREATE TRIGGER cards_search_update AFTER UPDATE OF title ON cards BEGIN
        UPDATE card_search SET title = kvor_fold(new.title) WHERE rowid = new.id;
      END;
      CREATE TRIGGER cards_search_delete AFTER DELETE ON cards BEGIN
        DELETE FROM card_search WHERE rowid = old.id;
      END;
    )sql"},
    // When an accepted invitation was first reported to its user (it is reported once).
    Migration{11, "invitation_reported", R"sql(
      ALTER TABLE invitations ADD COLUMN reported_at TEXT;
    )sql"},
    // The profile's own fields, and each member's avatar colour per enterprise.
    Migration{12, "user_profile", R"sql(
      ALTER TABLE users ADD COLUMN first_name TEXT;
      ALTER TABLE users ADD COLUMN last_name TEXT;
      ALTER TABLE users ADD COLUMN about TEXT;
      ALTER TABLE users ADD COLUMN url TEXT;
      ALTER TABLE users ADD COLUMN company TEXT;
      ALTER TABLE users ADD COLUMN phone_verified_at TEXT;
      CREATE TABLE user_icon_colors (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        color TEXT NOT NULL,
        PRIMARY KEY (user_id, enterprise_id)
      );
    )sql"},
    // Chats: direct conversations, channels, one chat per environment and one per enterprise;
    // their people, each reader's own state, messages with files, replies and reactions.
    // Times of messages are ISO 8601 in UTC with milliseconds.
    Migration{13, "chats", R"sql(
      CREATE TABLE chats (
        id INTEGER PRIMARY KEY,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('direct', 'channel', 'environment', 'enterprise')),
        name TEXT NOT NULL DEFAULT '',
        description TEXT,
        environment_id INTEGER REFERENCES environments(id) ON DELETE CASCADE,
        direct_key TEXT UNIQUE,
        visibility TEXT NOT NULL DEFAULT 'public' CHECK (visibility IN ('public', 'private')),
        only_admins_can_post INTEGER NOT NULL DEFAULT 0,
        color TEXT NOT NULL DEFAULT '#6366f1',
        is_blocked INTEGER NOT NULL DEFAULT 0,
        event_seq INTEGER NOT NULL DEFAULT 0,
        created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX chats_enterprise ON chats(enterprise_id, kind);
      CREATE UNIQUE INDEX chats_one_per_environment ON chats(environment_id) WHERE environment_id IS NOT NULL;
      CREATE UNIQUE INDEX chats_one_per_enterprise ON chats(enterprise_id) WHERE kind = 'enterprise';
      CREATE TABLE chat_participants (
        chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        role TEXT NOT NULL DEFAULT 'member' CHECK (role IN ('owner', 'admin', 'member')),
        joined_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        PRIMARY KEY (chat_id, user_id)
      );
      CREATE INDEX chat_participants_user ON chat_participants(user_id);
      CREATE TABLE chat_user_state (
        chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        hidden INTEGER NOT NULL DEFAULT 0,
        is_favorite INTEGER NOT NULL DEFAULT 0,
        notification_level TEXT NOT NULL DEFAULT 'all' CHECK (notification_level IN ('all', 'mentions', 'none')),
        last_read_message_id INTEGER,
        manually_unread INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (chat_id, user_id)
      );
      CREATE TABLE chat_styles (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        data TEXT NOT NULL,
        PRIMARY KEY (user_id, enterprise_id)
      );
      CREATE TABLE chat_messages (
        id INTEGER PRIMARY KEY,
        chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
        author_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
        text TEXT NOT NULL DEFAULT '',
        parent_id INTEGER REFERENCES chat_messages(id) ON DELETE SET NULL,
        system_kind TEXT,
        system_target TEXT,
        system_value TEXT,
        sent_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
        edited_at TEXT,
        deleted_at TEXT
      );
      CREATE INDEX chat_messages_chat ON chat_messages(chat_id, id);
      -- Files are stored under the data folder by uuid; name and type are the uploader's, checked.
      CREATE TABLE chat_media (
        id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL UNIQUE,
        message_id INTEGER NOT NULL REFERENCES chat_messages(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        name TEXT NOT NULL,
        type TEXT NOT NULL,
        size INTEGER NOT NULL
      );
      CREATE INDEX chat_media_message ON chat_media(message_id, position);
      CREATE TABLE chat_reactions (
        message_id INTEGER NOT NULL REFERENCES chat_messages(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        emoji TEXT NOT NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
        PRIMARY KEY (message_id, user_id, emoji)
      );
    )sql"},
    // Comments on a task: plain text with mentions (user ids), kept after the author edits
    // them; a deleted comment is removed.
    Migration{14, "chat_forwards", R"sql(
      -- A forwarded message keeps a copy of what it forwards: the source chat's name, the
      -- author and the text; the forwarded files are chat_media rows marked forwarded.
      ALTER TABLE chat_messages ADD COLUMN forward_chat_name TEXT;
      ALTER TABLE chat_messages ADD COLUMN forward_author_id INTEGER REFERENCES users(id) ON DELETE SET NULL;
      ALTER TABLE chat_messages ADD COLUMN forward_text TEXT;
      ALTER TABLE chat_media ADD COLUMN forwarded INTEGER NOT NULL DEFAULT 0;
    )sql"},
    Migration{15, "card_comments", R"sql(
      CREATE TABLE card_comments (
        id INTEGER PRIMARY KEY,
        card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        comment TEXT NOT NULL,
        mentions TEXT NOT NULL DEFAULT '[]',
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX card_comments_card ON card_comments(card_id, id);
    )sql"},
    // What each plan allows, by limit key (no row, or a NULL value: unlimited).
    Migration{16, "plan_limits", R"sql(
      CREATE TABLE plan_limits (
        plan_name TEXT NOT NULL,
        key TEXT NOT NULL,
        value INTEGER,
        PRIMARY KEY (plan_name, key)
      );
      INSERT INTO plan_limits (plan_name, key, value) VALUES ('Free', 'task_assignees', 5);
    )sql"},
    // The e-mail notifications each user wants from each enterprise: the validated fields the
    // user has set, as one JSON object; the defaults fill the rest when read.
    Migration{17, "email_preferences", R"sql(
      CREATE TABLE email_preferences (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        enterprise_id INTEGER NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
        data TEXT NOT NULL,
        updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
        PRIMARY KEY (user_id, enterprise_id)
      );
    )sql"},
    // Task templates of an environment. Each holds its content in an editor card of its own,
    // placed on no board; at most one template per environment is the default.
    Migration{18, "card_models", R"sql(
      CREATE TABLE card_models (
        id INTEGER PRIMARY KEY,
        environment_id INTEGER NOT NULL REFERENCES environments(id) ON DELETE CASCADE,
        card_id INTEGER NOT NULL UNIQUE REFERENCES cards(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        icon TEXT,
        is_default INTEGER NOT NULL DEFAULT 0,
        recurrent_info TEXT,
        created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX card_models_environment ON card_models(environment_id, id);
      CREATE UNIQUE INDEX card_models_one_default ON card_models(environment_id) WHERE is_default = 1;
    )sql"},
    // An enterprise being set up by its creator: the stage reached and the optional steps'
    // states. Enterprises without a row finished (or never needed) the guided set-up.
    Migration{19, "enterprise_onboarding", R"sql(
      CREATE TABLE enterprise_onboarding (
        enterprise_id INTEGER PRIMARY KEY REFERENCES enterprises(id) ON DELETE CASCADE,
        stage TEXT NOT NULL DEFAULT 'update_enterprise'
          CHECK (stage IN ('update_enterprise', 'invite_member', 'create_environment', 'plan', 'completed')),
        update_enterprise TEXT CHECK (update_enterprise IN ('completed', 'ignore')),
        invite_member TEXT CHECK (invite_member IN ('completed', 'ignore')),
        create_environment TEXT CHECK (create_environment IN ('completed', 'ignore')),
        plan TEXT CHECK (plan IN ('completed', 'ignore')),
        completed_at TEXT
      );
      CREATE INDEX enterprises_deleted ON enterprises(deleted_at) WHERE deleted_at IS NOT NULL;
    )sql"},
    // Files attached to task comments. The bytes live under the data folder, named by the
    // random uuid; the name and type are the sender's, cleaned, and only shown or sent back.
    Migration{20, "card_comment_files", R"sql(
      CREATE TABLE card_comment_files (
        id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL UNIQUE,
        comment_id INTEGER NOT NULL REFERENCES card_comments(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        type TEXT NOT NULL,
        size INTEGER NOT NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX card_comment_files_comment ON card_comment_files(comment_id, id);
    )sql"},
    // The board made by the set-up's environment step, so that saving the step again replaces
    // it rather than adding a second one.
    Migration{21, "enterprise_onboarding_environment", R"sql(
      ALTER TABLE enterprise_onboarding ADD COLUMN environment_id INTEGER REFERENCES environments(id) ON DELETE SET NULL;
    )sql"},
    // A chat message's recorded audio is one of its files, marked by its stated length in
    // seconds. A channel's incoming webhook: its secret is part of the address outside services
    // post to, shown again to the channel's managers. A webhook message keeps its card as JSON.
    Migration{22, "chat_audio_webhooks", R"sql(
      ALTER TABLE chat_media ADD COLUMN audio_seconds INTEGER;
      CREATE TABLE chat_webhooks (
        id INTEGER PRIMARY KEY,
        chat_id INTEGER NOT NULL UNIQUE REFERENCES chats(id) ON DELETE CASCADE,
        secret TEXT NOT NULL,
        name TEXT,
        active INTEGER NOT NULL DEFAULT 1,
        created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
      );
      ALTER TABLE chat_messages ADD COLUMN webhook TEXT;
      ALTER TABLE chat_messages ADD COLUMN webhook_id INTEGER REFERENCES chat_webhooks(id) ON DELETE SET NULL;
    )sql"},
    // A task's own recurrence settings, read back with the card (`recurrent` says it is active).
    Migration{24, "card_recurrence", R"sql(
      ALTER TABLE cards ADD COLUMN recurrent_info TEXT;
    )sql"},
    // Each user's referral code, made when they first ask for their link, and who referred whom.
    Migration{25, "referrals", R"sql(
      CREATE TABLE referral_codes (
        user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
        code TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE TABLE referrals (
        referred_user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
        referrer_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
      );
      CREATE INDEX referrals_referrer ON referrals(referrer_id, created_at);
    )sql"},
};
}  // namespace

// Returns a view of the static array with no copy, valid for the whole run. The element order is
// the order migrate() applies them. The numbers serve only as ledger keys, and nothing here sorts
// by them.
std::span<const Migration> migrations() {
  return kMigrations;
}

// Works on a Connection directly, not on Database. The caller must therefore keep every other use
// of that connection out while it runs. Returns how many scripts ran in this call: 0 on an
// up-to-date database, the whole list on a new file. When a script throws, its transaction rolls
// back and the exception leaves migrate(). Scripts committed before it stay applied, and the next
// call resumes at the one that failed.
int migrate(Connection& db, std::span<const Migration> list) {
  // IF NOT EXISTS lets every start run this. The ledger is created before the loop because each
  // lookup below reads it. applied_at defaults to the current UTC time in SQLite's plain
  // "YYYY-MM-DD HH:MM:SS" form.
  db.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      " number INTEGER PRIMARY KEY, name TEXT NOT NULL,"
      " applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')))");
  // Counts only scripts run by this call, not those found already recorded.
  int applied = 0;
  // Runs in array order, not by number. For example, script 9 adds event_seq to the environments
  // table created by script 6 and relies on running after it.
  for (const auto& migration : list) {
    // A recorded number is skipped whatever its name or SQL now say. Changing a script's text
    // therefore has no effect on a database that already records it.
    if (db.query_one("SELECT 1 FROM schema_migrations WHERE number = ?", {migration.number})) continue;
    // transaction() opens with BEGIN IMMEDIATE, which takes the write lock at once. If the script
    // or the ledger insert throws, ROLLBACK undoes both and rethrows. The number then stays
    // unrecorded and the script runs again on the next migrate().
    db.transaction([&] {
      // exec_script passes the whole text to sqlite3_exec, which runs every statement in it; a
      // prepared statement would run only the first. CREATE and ALTER TABLE are transactional in
      // SQLite, so a failure part-way leaves no half-built schema. Script 10 calls kvor_fold, so
      // the connection must provide a function of that name.
      db.exec_script(migration.sql);
      // The ledger row is written last, after the script succeeded, with the number and name bound
      // as parameters rather than spliced into SQL.
      db.exec("INSERT INTO schema_migrations (number, name) VALUES (?, ?)", {migration.number, migration.name});
    });
    // Incremented only after the transaction returns, so a script that threw is never counted.
    ++applied;
  }
  // A caller can tell from a zero that the database was already current.
  return applied;
}

}  // namespace kvor::db
