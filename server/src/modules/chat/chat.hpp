#pragma once
// Chats of an enterprise: direct conversations between two people, channels, the chat of each
// environment and the enterprise-wide chat; their participants, each reader's own state
// (hidden, favourite, last read, marked unread), and messages with files, replies, reactions,
// edits, deletions and system lines. A chat is served only to the people who may read it: the
// participants of a direct chat or a private channel, the enterprise's members for a public
// channel and the enterprise chat, the people who see the environment for its chat. Anyone
// else gets 404, on the REST routes and on the chat's push channel alike.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "db/database.hpp"

namespace kvor::modules::chat {

inline constexpr std::size_t kMaxTextChars = 20'000;           // per message, in code points
inline constexpr std::uint64_t kMaxFileBytes = 50ull * 1024 * 1024;  // 52 428 800 bytes per file
inline constexpr std::size_t kMaxFiles = 10;                   // per message
inline constexpr std::uint64_t kMaxUploadBytes = kMaxFiles * kMaxFileBytes + 1024 * 1024;  // files and fields
inline constexpr int kPageSize = 50;                           // messages per page
inline constexpr std::int64_t kDirectoryPageSize = 50;  // chats per page of a directories tab
inline constexpr int kEditWindowSeconds = 5 * 60;              // own messages are edited or deleted within it
inline constexpr std::size_t kMaxReactionsPerUser = 20;        // distinct emoji per person per message

void register_routes(http::Router& router, app::ServerContext& ctx);
/// GET /api/environment/<id>/chat: the environment's chat, for the people who see the environment.
void register_environment_chat(http::Router& router, app::ServerContext& ctx);
/// A channel's incoming webhook: its management under /api/chats/<id>/webhook and the address
/// outside services post to, /api/hooks/chats/<webhook id>/<secret>.
void register_webhooks(http::Router& router, app::ServerContext& ctx);

/// The larger body limit of the message upload route (POST /api/chats/<id>/messages), none elsewhere.
std::optional<std::uint64_t> upload_limit(http::Verb verb, std::string_view target);

/// The folder of chat files under the data folder, where uploads are also written as they arrive.
std::filesystem::path upload_folder(const std::filesystem::path& data_dir);
/// Creates that folder and removes the partial uploads a stopped server left in it.
void prepare_upload_folder(const std::filesystem::path& data_dir);

/// For a chat's push channel ("private-chat.<id>", "private-chat.direct.<id>"): whether the
/// user may read that chat. nullopt for a channel that is not a chat's.
std::optional<bool> may_subscribe(db::Connection& db, std::int64_t user_id, std::string_view channel);

/// The chat's push channel name.
std::string channel_name(std::int64_t chat_id, std::string_view kind);

// ---- used by the seeds and the tests ----------------------------------------------------------

/// The direct chat of two members of an enterprise, created on first use.
std::int64_t direct_chat(db::Connection& db, std::int64_t enterprise_id, std::int64_t a, std::int64_t b);
/// A channel; the creator is its owner and members join as members.
std::int64_t create_channel(db::Connection& db, std::int64_t enterprise_id, std::int64_t creator,
                            const std::string& name, const std::string& visibility,
                            const std::vector<std::int64_t>& members, const std::string& description = "");
/// Whether the enterprise chat or the chat of one of the enterprise's environments is missing.
bool default_chats_missing(db::Connection& db, std::int64_t enterprise_id);
/// Creates the enterprise chat and the chats of the enterprise's environments that lack one.
void ensure_default_chats(db::Connection& db, std::int64_t enterprise_id);
/// A message written straight to the store (sent_at: ISO 8601 UTC, empty for now).
std::int64_t store_message(db::Connection& db, std::int64_t chat_id, std::int64_t author_id, const std::string& text,
                           const std::string& sent_at = "", std::int64_t parent_id = 0);
/// Demo chats for the demo enterprise: direct chats, channels and their conversations.
void seed_demo(db::Connection& db, std::int64_t enterprise_id);
/// A public channel of the enterprise's members holding `count` messages over weeks, read by all:
/// markup, mentions, replies, reactions and a few files (written to `files_dir` unless empty).
/// Its id.
std::int64_t seed_history(db::Connection& db, std::int64_t enterprise_id, const std::string& name, int count,
                          const std::filesystem::path& files_dir);
/// The benchmarks' chats: "historico-grande" (20 000 messages) and "historico-curto" (200).
void seed_large(db::Connection& db, std::int64_t enterprise_id, const std::filesystem::path& files_dir);

}  // namespace kvor::modules::chat
