/*
 * Registers the chat module's HTTP routes and the helpers behind them. These cover chat lists and
 * directory tabs, direct chats, per-user list style, stored files, message paging, and sending,
 * editing, deleting, reacting to and forwarding messages, plus read marks and typing. Handlers
 * that only read run inside `ctx.db.read`, and handlers that write run inside `change`, which also
 * hands them an `Outbox` for the events they emit. Routes that accept files first check access
 * with a read, then return a `Deferred` whose later step runs `read_message_form`. That step
 * stores each file under a fresh uuid in the upload folder and removes those files again if any
 * later step throws. Per-user chat flags all go through `set_state` into `chat_user_state`, while
 * `upload_limit` and `may_subscribe` answer the server's questions about upload size and private
 * channel subscriptions.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"
#include "db/text.hpp"
#include "http/emoji.hpp"
#include "http/input.hpp"
#include "modules/chat/audio.hpp"
#include "modules/chat/chat.hpp"
#include "modules/chat/multipart.hpp"
#include "modules/chat/store.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/access.hpp"
#include "modules/workspace/events.hpp"

namespace kvor::modules::chat {

namespace fs = std::filesystem;
using http::Context;
using http::Fields;
using http::Status;
using http::Verb;

namespace {

// Every JSON answer goes through here so it is built against the request it replies to; the status
// defaults to 200.
http::Response ok(const Context& c, const Json& body, Status status = Status::ok) {
  return http::json_response(c.request, status, body);
}

// Reads a numeric route parameter, and `name` doubles as the field that a parse error is reported
// under.
std::int64_t path_id(const Context& c, std::string_view name) {
  return kvor::workspace::parse_id(c.param(name), name);
}

// Never returns. The error body maps the field to a one-element list holding the message, and the
// same message is also passed as the overall text.
[[noreturn]] void refuse(std::string_view field, const std::string& message) {
  http::fail_validation(Json{{std::string{field}, {message}}}, message);
}

/// The enterprise a listing is for: X-Enterprise-Id (uuid or id), else ?enterprise_id, else the
/// user's current enterprise; the caller must belong to it.
enterprises::Membership listing_enterprise(db::Connection& db, const Context& c, std::int64_t user_id) {
  // An empty header counts as absent, so the query parameter is tried next, and an empty query
  // value falls through to the user's stored current enterprise.
  auto hint = http::header(c.request, "X-Enterprise-Id");
  if (hint.empty()) hint = http::query_param(c.query, "enterprise_id").value_or("");
  if (hint.empty()) {
    // With no hint at all, a user whose `current_enterprise_id` is null or missing gets a
    // validation refusal instead of a guess.
    auto row = db.query_one("SELECT current_enterprise_id FROM users WHERE id = ?", {user_id});
    if (!row || row->is_null("current_enterprise_id")) refuse("enterprise_id", "Informe a empresa.");
    return enterprises::require_member_by_id(db, user_id, row->integer("current_enterprise_id"));
  }
  // `parse_ref` yields either a numeric id or a uuid, and each takes its own membership lookup;
  // both refuse a user who is not a member.
  const auto ref = kvor::workspace::parse_ref(hint, "enterprise_id");
  return ref.id ? enterprises::require_member_by_id(db, user_id, *ref.id) : enterprises::require_member(db, user_id, ref.uuid);
}

/// A message of this chat named in a body; 422 otherwise.
db::Row message_in_chat(db::Connection& db, const Chat& chat, std::int64_t message_id, std::string_view field) {
  // Matching on both id and chat_id means a message that exists in another chat is refused exactly
  // like one that does not exist.
  auto row = db.query_one("SELECT * FROM chat_messages WHERE id = ? AND chat_id = ?", {message_id, chat.id()});
  if (!row) refuse(field, "Mensagem inválida.");
  return std::move(*row);
}

/// What a forward copies from its source message: the source's own text and files, or, when
/// the source only forwards something itself, what that forward carries.
struct ForwardSource {
  // A forward of a direct chat therefore carries no origin name.
  std::optional<std::string> chat_name;  // none for direct chats: their name is a person's, as one reader sees it
  std::optional<std::int64_t> author_id;
  std::string text;
  // Rows in `position` order, either the message's own files or the files it carried as a forward.
  std::vector<db::Row> files;  // uuid, name, type, size
};

// The checks run in order: missing message gives 404, then `require_chat` checks the caller's
// access to its chat, then a deleted message gives 410 and a system message gives 422. Because
// access is checked before deletion, a non-reader is refused by `require_chat` before learning the
// message was deleted.
ForwardSource forward_source(db::Connection& db, std::int64_t user_id, std::int64_t message_id) {
  auto row = db.query_one("SELECT * FROM chat_messages WHERE id = ?", {message_id});
  if (!row) http::fail(Status::not_found, "Mensagem não encontrada.");
  const auto chat = require_chat(db, user_id, row->integer("chat_id"));
  if (!row->is_null("deleted_at")) http::fail(Status::gone, "Esta mensagem foi apagada.");
  if (!row->is_null("system_kind")) refuse("message_id", "Esta mensagem não pode ser encaminhada.");
  // The `forwarded` column separates a message's own attachments (0) from the files it carries as
  // a forward (1).
  auto files_of = [&](bool forwarded) {
    return db.query("SELECT uuid, name, type, size FROM chat_media WHERE message_id = ? AND forwarded = ? ORDER BY position",
                    {message_id, forwarded ? 1 : 0});
  };
  ForwardSource out;
  out.files = files_of(false);
  // A message with no text and no own files but with `forward_text` is a pure forward, so what it
  // carries is passed on with its recorded origin. For example, forwarding B, which only forwards
  // X from chat "Geral" by author 5, yields "Geral", author 5, X's text and X's forwarded files.
  if (row->text("text").empty() && out.files.empty() && !row->is_null("forward_text")) {
    if (!row->is_null("forward_chat_name")) out.chat_name = row->text("forward_chat_name");
    if (!row->is_null("forward_author_id")) out.author_id = row->integer("forward_author_id");
    out.text = row->text("forward_text");
    out.files = files_of(true);
    return out;
  }
  // The name comes from `chat_json` as this caller sees the chat.
  if (chat.kind() != "direct") out.chat_name = chat_json(db, chat, user_id)["name"].get<std::string>();
  if (!row->is_null("author_id")) out.author_id = row->integer("author_id");
  out.text = row->text("text");
  return out;
}

/// A message the caller may change: their own, not deleted, sent less than 5 minutes ago.
struct OwnMessage {
  // Loaded with an extra `age` column in seconds.
  db::Row row;
  // The chat is kept so edit and delete events can be sent to its readers.
  Chat chat;
};
// Checks run in order: 404 for a missing message, then access via `require_chat`, then 403 when
// not the caller's own, 410 when deleted, and 403 when too old. The age is computed by SQLite so
// it uses the same clock as `sent_at`.
OwnMessage own_message(db::Connection& db, std::int64_t user_id, std::int64_t message_id) {
  auto row = db.query_one(
      "SELECT m.*, (julianday('now') - julianday(m.sent_at)) * 86400.0 AS age FROM chat_messages m WHERE m.id = ?",
      {message_id});
  if (!row) http::fail(Status::not_found, "Mensagem não encontrada.");
  auto chat = require_chat(db, user_id, row->integer("chat_id"));
  // Messages without an author and system messages count as nobody's own, so they can never be
  // edited or deleted here.
  if (row->is_null("author_id") || row->integer("author_id") != user_id || !row->is_null("system_kind"))
    http::fail(Status::forbidden, "Você só pode alterar suas próprias mensagens.");
  if (!row->is_null("deleted_at")) http::fail(Status::gone, "Esta mensagem foi apagada.");
  // The comparison is `>=`, so a message exactly at the window's length is already refused.
  if (row->real("age") >= kEditWindowSeconds)
    http::fail(Status::forbidden, "Não é mais possível editar — passou de 5 minutos");
  return OwnMessage{std::move(*row), std::move(chat)};
}

// Writes one per-user flag of a chat. The insert creates the state row with its defaults when
// missing, so the update that follows always has a row to change.
void set_state(db::Connection& db, std::int64_t chat_id, std::int64_t user_id, std::string_view column,
               const db::Param& value) {
  db.exec("INSERT OR IGNORE INTO chat_user_state (chat_id, user_id) VALUES (?, ?)", {chat_id, user_id});
  // column is one of the fixed names below, never data.
  static const std::set<std::string_view> allowed{"hidden", "is_favorite", "last_read_message_id", "manually_unread"};
  // Checked before the name is spliced into the SQL text, since a column name cannot be bound as a
  // parameter.
  if (!allowed.contains(column)) throw std::logic_error("unknown chat state column");
  db.exec("UPDATE chat_user_state SET " + std::string{column} + " = ? WHERE chat_id = ? AND user_id = ?",
          {value, chat_id, user_id});
}

/// Chats of the enterprise the user may read; `listed_only` leaves out hidden ones and public
/// channels the user has not joined.
std::vector<Chat> readable_chats(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id, bool listed_only) {
  // Goes over every chat of the enterprise in id order. `find_chat` for this user decides
  // readability, and chats it does not return are skipped.
  std::vector<Chat> out;
  // The LEFT JOINs give `hidden` 0 when the user has no state row, and `joined` 1 only when the
  // user has a participant row.
  for (const auto& row : db.query(
           "SELECT c.id, COALESCE(s.hidden, 0) AS hidden, p.user_id IS NOT NULL AS joined FROM chats c LEFT JOIN "
           "chat_user_state s ON s.chat_id = c.id AND s.user_id = ? LEFT JOIN chat_participants p ON p.chat_id = c.id "
           "AND p.user_id = ? WHERE c.enterprise_id = ? ORDER BY c.id",
           {user_id, user_id, enterprise_id})) {
    // The hidden test comes first, so in listed mode hidden chats skip the `find_chat` lookup
    // altogether.
    if (listed_only && row.integer("hidden") != 0) continue;
    auto chat = find_chat(db, user_id, row.integer("id"));
    if (!chat) continue;
    // Only channels need joining to be listed; other kinds the user can read are listed without a
    // participant row.
    if (listed_only && chat->kind() == "channel" && row.integer("joined") == 0) continue;
    out.push_back(std::move(*chat));
  }
  return out;
}

// Each readable chat lands in exactly one bucket: direct, environment, or channel for every other
// kind. Favourites go instead to a per-kind favourite bucket and, for the main list, to one flat
// list. `directories` also brings in hidden chats.
Json chat_list(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id, bool directories) {
  Json favorites = Json::array(), channel = Json::array(), environments = Json::array(), directs = Json::array();
  Json fav_directs = Json::array(), fav_envs = Json::array(), fav_channel = Json::array();
  for (const auto& chat : readable_chats(db, user_id, enterprise_id, !directories)) {
    auto item = chat_json(db, chat, user_id);
    const auto kind = chat.kind();
    if (item["is_favorite"].get<bool>()) {
      (kind == "direct" ? fav_directs : kind == "environment" ? fav_envs : fav_channel).push_back(item);
      favorites.push_back(std::move(item));
    } else {
      (kind == "direct" ? directs : kind == "environment" ? environments : channel).push_back(std::move(item));
    }
  }
  // `connections` is always an empty list in both shapes.
  Json data{{"channel", channel}, {"environments", environments}, {"directs", directs}, {"connections", Json::array()}};
  if (directories) {
    // The directories page gets favourites split by kind, while the main list gets the flat list.
    data["favorites"] =
        Json{{"directs", fav_directs}, {"environments", fav_envs}, {"channel", fav_channel}, {"connections", Json::array()}};
  } else {
    data["favorites"] = favorites;
    auto style = db.query_one("SELECT data FROM chat_styles WHERE user_id = ? AND enterprise_id = ?", {user_id, enterprise_id});
    // A missing style row, unreadable JSON or a stored value that is not an object all give an
    // empty object.
    Json stored = Json::object();
    if (style) {
      auto read = http::read_json(style->text("data"));
      if (read.ok() && read.value.is_object()) stored = std::move(read.value);
    }
    data["chats_style"] = stored;
  }
  return Json{{"data", data}};
}

/// One tab of the directories page: the chats of a kind the user may see (hidden ones too),
/// whose name holds `search` (accents and case aside), favourites first, then by name; paged.
Json directory_page(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id, std::string_view variant,
                    std::string_view search, std::int64_t page) {
  // Maps the tab name to chat kinds; "channels" also takes the enterprise-wide chat, and an
  // unknown variant matches nothing.
  const auto wanted = [&](const std::string& kind) {
    if (variant == "people") return kind == "direct";
    if (variant == "environments") return kind == "environment";
    if (variant == "channels") return kind == "channel" || kind == "enterprise";
    return false;  // connections: this server has no chats shared with partner enterprises
  };
  // Folding both the search and the names makes the substring test ignore accents and case.
  const auto needle = db::fold(search);
  std::vector<std::pair<std::string, Json>> found;
  for (const auto& chat : readable_chats(db, user_id, enterprise_id, false)) {
    if (!wanted(chat.kind())) continue;
    auto item = chat_json(db, chat, user_id);
    auto key = db::fold(item.value("name", std::string{}));
    // An empty search keeps every chat of the tab.
    if (!needle.empty() && key.find(needle) == std::string::npos) continue;
    // The sort key puts "0" before favourites and "1" before the rest, then the folded name; so
    // favourite "Beta" ("0beta") sorts before plain "alfa" ("1alfa").
    found.emplace_back((item.value("is_favorite", false) ? "0" : "1") + key, std::move(item));
  }
  // A stable sort keeps the id order of `readable_chats` among chats with the same key.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto total = static_cast<std::int64_t>(found.size());
  // Rounds up and never goes below 1. With a page size of 10, 25 chats give 3 pages and 0 chats
  // give 1.
  const auto last_page = std::max<std::int64_t>(1, (total + kDirectoryPageSize - 1) / kDirectoryPageSize);
  Json data = Json::array();
  // Page p covers indexes (p-1)*size up to the total. Page 3 of 25 with size 10 takes indexes 20
  // to 24, and a page past the end yields an empty list.
  for (auto i = (page - 1) * kDirectoryPageSize; i < std::min(total, page * kDirectoryPageSize); ++i)
    data.push_back(std::move(found[static_cast<std::size_t>(i)].second));
  return Json{{"data",
               {{"current_page", page}, {"last_page", last_page}, {"per_page", kDirectoryPageSize}, {"total", total},
                {"data", data}}}};
}

/// Files of a message being sent, already written to disk.
struct StoredFile {
  // `uuid` is also the file's name on disk, while `name` and `type` are the cleaned values shown
  // to readers.
  std::string uuid, name, type;
  std::uint64_t size = 0;
  bool audio = false;  // the message's recorded audio (content[audio])
};

// All stored chat files live flat in this one folder, named by uuid.
fs::path files_dir(const app::ServerContext& ctx) {
  return upload_folder(ctx.options.data_dir);
}

/// Reads the message form (multipart, or JSON without files), writes the files to disk and
/// returns the text, the files and the parent. Files are removed again if anything fails.
struct Incoming {
  // Still raw; `checked_text` validates and trims it later.
  std::string text;
  std::vector<StoredFile> files;
  std::optional<std::int64_t> parent_id;
  std::vector<std::int64_t> chat_ids;  // where a forward goes, without repeats
  // Defaults to 1 when the form states no duration, and is stored only on the audio file's row.
  std::int64_t audio_seconds = 1;      // the stated length of the recorded audio
};

inline constexpr std::size_t kMaxForwardChats = 50;

// Parses one target chat id. A repeat returns before the limit check, so repeats never count
// toward it, and only a new distinct id past the 50th is refused.
void add_chat_id(Incoming& in, std::string_view value) {
  const auto chat_id = kvor::workspace::parse_id(value, "chat_ids");
  if (std::find(in.chat_ids.begin(), in.chat_ids.end(), chat_id) != in.chat_ids.end()) return;
  if (in.chat_ids.size() >= kMaxForwardChats) refuse("chat_ids", "Escolha no máximo 50 chats.");
  in.chat_ids.push_back(chat_id);
}

// Accepts both the array-style and the plain field name.
bool is_chat_id_field(std::string_view name) { return name == "chat_ids[]" || name == "chat_ids"; }

// Errors are swallowed, so a file that is already gone does not stop the others from being
// removed.
void remove_files(const app::ServerContext& ctx, const std::vector<StoredFile>& files) {
  std::error_code ec;
  for (const auto& f : files) fs::remove(files_dir(ctx) / f.uuid, ec);
}

/// The first bytes of a spooled file, enough to tell its format.
std::string head_of(const std::filesystem::path& path) {
  // Reads up to 16 bytes and shrinks the string to what was actually read, so a file of 5 bytes
  // gives a 5-byte head and an unreadable one gives an empty head.
  std::string head(16, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return head;
}

/// The checked type of the recorded audio part; refuses a second recording, one over the size
/// limit and bytes that are not a known audio format.
std::string checked_audio(std::string_view head, const std::string& declared, std::uint64_t size, std::size_t& seen) {
  // `seen` is owned by the caller and counts audio parts across calls, so the second audio part of
  // a form is refused.
  if (++seen > 1) refuse("content.audio", "Envie um único áudio por mensagem.");
  if (size > kMaxAudioBytes) refuse("content.audio", "O áudio excede o limite de 25MB.");
  // The format comes from the leading bytes together with the cleaned declared type; when
  // `audio_type` finds no match the part is refused.
  auto type = audio_type(head, clean_type(declared));
  if (!type) refuse("content.audio", "Envie um áudio WebM, Ogg, MP3, MP4 ou WAV.");
  return *type;
}

// Stores the parsed duration; a value `audio_seconds` cannot parse is refused.
void read_audio_seconds(Incoming& in, std::string_view value) {
  const auto seconds = audio_seconds(value);
  if (!seconds) refuse("content.audio_duration", "Duração de áudio inválida.");
  in.audio_seconds = *seconds;
}

// Every one of these names counts as a file, including the single audio field.
bool is_file_field(std::string_view name) {
  return name == "content[medias][]" || name == "content[medias]" || name == "content[audio]";
}

// Handles three body shapes: a form spooled to disk, a multipart body held in memory, or JSON,
// which carries no files. For both multipart shapes, a first pass validates every part before a
// second pass writes anything, so a refusal leaves no file in the upload folder.
Incoming read_message_form(const app::ServerContext& ctx, const Context& c) {
  Incoming in;
  if (c.form) {
    // The body was written to disk as it arrived; its files are renamed into place here, and
    // whatever is not kept is removed with the form.
    if (!c.form->ok()) http::fail(Status::bad_request, "Formulário inválido.");
    // Declared before the guard so the guard's reference stays valid for the guard's whole life.
    auto& parts = c.form->parts();
    // When this goes out of scope, every spooled part not renamed away by `keep_as` is dropped,
    // whether the function returns or throws.
    const DropUnkeptParts drop_rest{parts};
    std::size_t files = 0;
    std::size_t audios = 0;
    for (const auto& part : parts) {
      if (part.name == "content[audio_duration]") read_audio_seconds(in, part.value);
      if (!is_file_field(part.name)) continue;
      // The audio part counts toward the same per-message file limit as the media.
      if (++files > kMaxFiles) refuse("content.medias", "O limite máximo é de 10 arquivos por mensagem.");
      const auto name = clean_file_name(part.filename.value_or("arquivo"));
      // `name` is used only to put the file name in the refusal message.
      if (part.size > kMaxFileBytes) refuse("content.medias", name + " excede o limite de 50MB");
      // Spooled parts are sniffed from their file on disk; parts that arrived as values use their
      // first 16 bytes.
      if (part.name == "content[audio]")
        checked_audio(part.file ? head_of(part.file->path()) : part.value.substr(0, 16), part.content_type, part.size,
                      audios);
    }
    try {
      // Second pass: only now are files moved or written into the upload folder, each under a
      // fresh uuid.
      for (auto& part : parts) {
        if (part.name == "content[text]") {
          in.text = part.value;
        } else if (part.name == "parent_id") {
          // An empty value or the literal "null" means no parent.
          if (!part.value.empty() && part.value != "null") in.parent_id = kvor::workspace::parse_id(part.value, "parent_id");
        } else if (is_chat_id_field(part.name)) {
          add_chat_id(in, part.value);
        } else if (is_file_field(part.name)) {
          StoredFile f{crypto::uuid_v4(), clean_file_name(part.filename.value_or("arquivo")), clean_type(part.content_type),
                       part.size};
          if (part.name == "content[audio]") {
            // A fresh counter, because the first pass already refused a second audio part; this
            // call is only needed again for the detected type.
            std::size_t once = 0;
            f.type = checked_audio(part.file ? head_of(part.file->path()) : part.value.substr(0, 16), part.content_type,
                                   part.size, once);
            f.audio = true;
          }
          if (part.file) {
            // Moves the spooled file to its final name, and it then no longer counts as unkept.
            part.file->keep_as(files_dir(ctx) / f.uuid);
          } else {
            // A file field sent without a file name arrives as a (small) value.
            const auto partial = files_dir(ctx) / (f.uuid + ".part");
            {
              std::ofstream out(partial, std::ios::binary | std::ios::trunc);
              out.write(part.value.data(), static_cast<std::streamsize>(part.value.size()));
              // Checked inside the block, before the stream closes; a failure throws, and the
              // catch below removes the files already stored.
              if (!out) throw std::runtime_error("cannot write chat file");
            }
            fs::rename(partial, files_dir(ctx) / f.uuid);
          }
          in.files.push_back(std::move(f));
        }
        // content[mentions][] and scheduled_at are accepted and not kept here.
      }
    } catch (...) {
      // Removes only the files this call had already stored, then rethrows the original error.
      remove_files(ctx, in.files);
      throw;
    }
    return in;
  }
  const auto content_type = http::header(c.request, "Content-Type");
  if (auto boundary = boundary_of(content_type)) {
    // Only where no upload folder is set up (the in-process pipeline of the tests).
    auto parts = parse_multipart(c.request.body(), *boundary);
    // `parse_multipart` refuses the whole body when it is malformed or over its part or header
    // limits.
    if (!parts) http::fail(Status::bad_request, "Formulário inválido.");
    std::size_t files = 0;
    std::size_t audios = 0;
    for (const auto& part : *parts) {
      if (part.name == "content[audio_duration]") read_audio_seconds(in, part.data);
      if (is_file_field(part.name)) {
        if (++files > kMaxFiles) refuse("content.medias", "O limite máximo é de 10 arquivos por mensagem.");
        const auto name = clean_file_name(part.filename.value_or("arquivo"));
        if (part.data.size() > kMaxFileBytes) refuse("content.medias", name + " excede o limite de 50MB");
        // The first pass here mirrors the spooled branch, with the in-memory data standing for the
        // file.
        if (part.name == "content[audio]") checked_audio(part.data.substr(0, 16), part.content_type, part.data.size(), audios);
      }
    }
    std::error_code ec;
    // Errors are ignored here; a folder that still cannot be written makes the file write below
    // throw.
    fs::create_directories(files_dir(ctx), ec);
    try {
      for (const auto& part : *parts) {
        if (part.name == "content[text]") {
          in.text = std::string{part.data};
        } else if (part.name == "parent_id") {
          if (!part.data.empty() && part.data != "null") in.parent_id = kvor::workspace::parse_id(part.data, "parent_id");
        } else if (is_chat_id_field(part.name)) {
          add_chat_id(in, part.data);
        } else if (is_file_field(part.name)) {
          StoredFile f{crypto::uuid_v4(), clean_file_name(part.filename.value_or("arquivo")), clean_type(part.content_type),
                       part.data.size()};
          if (part.name == "content[audio]") {
            std::size_t once = 0;
            f.type = checked_audio(part.data.substr(0, 16), part.content_type, part.data.size(), once);
            f.audio = true;
          }
          // Same ".part" write and rename as the spooled branch, so both paths leave the folder in
          // the same state.
          const auto partial = files_dir(ctx) / (f.uuid + ".part");
          {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(part.data.data(), static_cast<std::streamsize>(part.data.size()));
            if (!out) throw std::runtime_error("cannot write chat file");
          }
          fs::rename(partial, files_dir(ctx) / f.uuid);
          in.files.push_back(std::move(f));
        }
      }
    } catch (...) {
      remove_files(ctx, in.files);
      throw;
    }
  } else {
    const Json body = http::json_body(c);
    Fields fields(body);
    // Text is optional in JSON, but when present it must be a string.
    if (auto it = body.find("content"); it != body.end() && it->is_object() && it->contains("text")) {
      if (!(*it)["text"].is_string()) refuse("content.text", "Texto inválido.");
      in.text = (*it)["text"].get<std::string>();
    }
    // An explicit JSON null means no parent, the same as leaving the key out.
    if (body.contains("parent_id") && !body["parent_id"].is_null()) in.parent_id = fields.integer("parent_id");
    if (auto ids = body.find("chat_ids"); ids != body.end()) {
      if (!ids->is_array()) refuse("chat_ids", "Informe os chats.");
      for (const auto& value : *ids) {
        // Integer ids are turned into text so numbers and strings go through the same parsing,
        // duplicate check and limit.
        if (value.is_number_integer()) add_chat_id(in, std::to_string(value.get<std::int64_t>()));
        else if (value.is_string()) add_chat_id(in, value.get<std::string>());
        else refuse("chat_ids", "Chat inválido.");
      }
    }
    // Reports any errors `Fields` collected, such as an invalid parent_id.
    fields.check();
  }
  return in;
}

/// A message text: well-formed UTF-8 of at most kMaxTextChars, trimmed of surrounding blanks.
std::string checked_text(std::string text, std::string_view field) {
  if (!valid_utf8(text)) {
    refuse(field, "Texto inválido.");
  }
  // Counting code points means a 20000-character text of accented letters passes even though it
  // takes more bytes.
  if (code_points(text) > kMaxTextChars) refuse(field, "A mensagem excede 20000 caracteres.");
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

/// Tells every reader of the chat, on their own channel of the enterprise, that a message
/// arrived: their unread count and the newest message, for the chat list and the alerts. The
/// author is told too, for their other windows.
void announce_received(db::Connection& db, Outbox& out, const Chat& chat, const Json& message) {
  // When the enterprise row is missing, the uuid fields are sent as an empty string.
  const auto enterprise = db.query_one("SELECT uuid FROM enterprises WHERE id = ?", {chat.enterprise_id()});
  const auto uuid = enterprise ? enterprise->text("uuid") : std::string{};
  Json thread = Json::array();
  // For a reply, collects the distinct authors of the parent and of every reply to it. Any other
  // message sends an empty list.
  if (const auto parent = message.find("parent");
      parent != message.end() && parent->is_object() && parent->contains("id") && (*parent)["id"].is_number_integer())
    for (const auto& row : db.query(
             "SELECT DISTINCT author_id FROM chat_messages WHERE author_id IS NOT NULL AND (id = ? OR parent_id = ?)",
             {(*parent)["id"].get<std::int64_t>(), (*parent)["id"].get<std::int64_t>()}))
      thread.push_back(row.integer("author_id"));
  // `channel_name` gives the "private-…" name that clients subscribe to, and the leading
  // characters, as many as "private-" has, are cut off for the payload.
  auto channel = channel_name(chat.id(), chat.kind());
  channel.erase(0, std::string_view{"private-"}.size());
  const Json scope{{"enterprise_id", chat.enterprise_id()}, {"enterprise", {{"uuid", uuid}}}, {"enterprise_uuid", uuid}};
  // Goes through every member of the enterprise in user id order and keeps only those `find_chat`
  // returns the chat for, so each reader gets a count and settings of their own.
  for (const auto& member :
       db.query("SELECT user_id FROM memberships WHERE enterprise_id = ? ORDER BY user_id", {chat.enterprise_id()})) {
    const auto reader = member.integer("user_id");
    if (!find_chat(db, reader, chat.id())) continue;
    const auto state = db.query_one("SELECT notification_level FROM chat_user_state WHERE chat_id = ? AND user_id = ?",
                                    {chat.id(), reader});
    Json data = scope;
    data["chat_id"] = chat.id();
    data["unread_messages"] = unread_count(db, chat.id(), reader);
    data["last_message"] = message;
    // A missing state row or an empty level both default to "all".
    data["notification_level"] =
        state && !state->text("notification_level").empty() ? state->text("notification_level") : std::string{"all"};
    data["thread_participants"] = thread;
    data["active_on_mobile"] = false;
    data["channel"] = channel;
    data["chat"] = scope;
    // Sent on each reader's own enterprise channel, not on the chat's channel, so chats the reader
    // has not opened still update.
    out.plain(kvor::workspace::enterprise_user_channel(chat.enterprise_id(), reader), "chat.message.received",
              std::move(data));
  }
}

}  // namespace

// Public entry point to the same per-reader announcement the send and forward routes use.
void announce_message(db::Connection& db, Outbox& out, const Chat& chat, const Json& message) {
  announce_received(db, out, chat, message);
}

fs::path upload_folder(const fs::path& data_dir) {
  return data_dir / "chat-files";
}

// Run at start-up: creates the folder and deletes any ".part" files left by writes that never
// reached their rename. The paths are collected first so nothing is removed while the directory is
// being iterated. Errors throw here.
void prepare_upload_folder(const fs::path& data_dir) {
  const auto folder = upload_folder(data_dir);
  fs::create_directories(folder);
  std::vector<fs::path> partial;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".part") partial.push_back(entry.path());
  for (const auto& path : partial) fs::remove(path);
}

std::optional<std::uint64_t> upload_limit(Verb verb, std::string_view target) {
  // Matches only the send and forward routes, with ids of 1 to 18 digits and an optional query
  // string.
  static const std::regex route(R"(/api/chats/(\d{1,18}/messages|messages/\d{1,18}/forward)(\?.*)?)");
  // Only POSTs are considered, and targets over 256 bytes are turned away before the regex runs.
  if (verb != Verb::post || target.size() > 256) return std::nullopt;
  // Any other route gets nullopt; only these two are given `kMaxUploadBytes`.
  if (!std::regex_match(target.begin(), target.end(), route)) return std::nullopt;
  return kMaxUploadBytes;
}

// Returns nullopt for names outside "private-chat.", so this module has no say on them. Malformed
// chat names get false. A chat name gets true only when the user can read the chat and the
// requested name equals the chat's own channel name.
std::optional<bool> may_subscribe(db::Connection& db, std::int64_t user_id, std::string_view channel) {
  static const std::regex chat(R"(private-chat\.(direct\.)?(\d{1,18}))");
  std::string name{channel};
  std::smatch m;
  if (name.rfind("private-chat.", 0) != 0) return std::nullopt;
  if (!std::regex_match(name, m, chat)) return false;
  // At most 18 digits always fit in a signed 64-bit value, so `stoll` cannot overflow here.
  auto found = find_chat(db, user_id, std::stoll(m[2].str()));
  // The name must be the chat's own (a direct chat's channel says so).
  return found && channel_name(found->id(), found->kind()) == name;
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  register_environment_chat(router, ctx);
  register_webhooks(router, ctx);
  // The enterprise's people, for mentions and for starting direct chats.
  router.add(Verb::get, "/api/enterprise/:enterprise_id/users", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = kvor::workspace::parse_ref(c.param("enterprise_id"), "enterprise_id");
    return ok(c, ctx.db.read([&](db::Connection& db) {
      const auto membership =
          ref.id ? enterprises::require_member_by_id(db, user.id, *ref.id) : enterprises::require_member(db, user.id, ref.uuid);
      Json people = Json::array();
      for (const auto& u : db.query(
               "SELECT u.id, u.name, u.email, u.letter, u.icon_color, u.color, u.status FROM memberships m JOIN users u ON "
               "u.id = m.user_id WHERE m.enterprise_id = ? AND u.deleted_at IS NULL ORDER BY u.name, u.id",
               {membership.enterprise_id()})) {
        auto letter = u.text("letter");
        // With no stored letter, the first byte of the name is used; with neither, the letter
        // stays empty.
        if (letter.empty() && !u.text("name").empty()) letter = u.text("name").substr(0, 1);
        auto colour = u.text("color");
        people.push_back(Json{{"id", u.integer("id")},
                              {"name", u.text("name")},
                              {"email", u.text("email")},
                              {"photo", nullptr},
                              {"status", u.text("status").empty() ? "offline" : u.text("status")},
                              {"color_icon_enterprise", {{"color", colour.empty() ? "#64748b" : colour}, {"letter", letter}}}});
      }
      // `invited_users` is always an empty list.
      return Json{{"data", people}, {"invited_users", Json::array()}};
    }));
  });

  // The chat list, and the directories' list that also holds hidden chats.
  auto list_route = [&ctx](bool with_hidden) {
    return [&ctx, with_hidden](Context& c) {
      const auto user = auth::require_user(ctx, c);
      // The default chats are made on first sight of a new enterprise or environment: a read
      // finds whether one is missing, and only then does the list take the writer.
      const auto found = ctx.db.read([&](db::Connection& db) {
        auto m = listing_enterprise(db, c, user.id);
        const bool absent = default_chats_missing(db, m.enterprise_id());
        return std::pair{std::move(m), absent};
      });
      const auto& membership = found.first;
      // Defaults are created inside a transaction and only when the read found some missing.
      if (found.second) ctx.db.with([&](db::Connection& db) {
        db.transaction([&] { ensure_default_chats(db, membership.enterprise_id()); });
      });
      // The directories page asks for one tab at a time, searched and paged.
      if (auto variant = http::query_param(c.query, "variant"); with_hidden && variant) {
        static const std::set<std::string> variants{"people", "environments", "channels", "connections"};
        if (!variants.contains(*variant)) refuse("variant", "Escolha pessoas, ambientes, canais ou conexões.");
        const auto search = http::query_param(c.query, "search").value_or("");
        // The limit is in bytes of the raw query value.
        if (search.size() > 100) refuse("search", "A busca pode ter até 100 caracteres.");
        std::int64_t page = 1;
        if (auto p = http::query_param(c.query, "page"); p && !p->empty()) page = kvor::workspace::parse_id(*p, "page");
        // Pages are counted from 1.
        if (page < 1) refuse("page", "A página começa em 1.");
        return ok(c, ctx.db.read([&](db::Connection& db) {
          return directory_page(db, user.id, membership.enterprise_id(), *variant, search, page);
        }));
      }
      return ok(c, ctx.db.read([&](db::Connection& db) {
        return chat_list(db, user.id, membership.enterprise_id(), with_hidden);
      }));
    };
  };
  router.add(Verb::get, "/api/chats", list_route(false));
  router.add(Verb::get, "/api/chats/directories", list_route(true));

  // Opens or finds the direct chat between the caller and `user_id` within the listing enterprise.
  // The other person must have a role in that enterprise.
  router.add(Verb::post, "/api/chats/direct", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // Used below as `*other`; `fields.check()` is relied on to refuse a missing user_id before
    // then.
    const auto other = fields.integer("user_id");
    fields.check();
    if (*other == user.id) refuse("user_id", "Escolha outra pessoa.");
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox& out) {
                const auto membership = listing_enterprise(db, c, user.id);
                if (!enterprises::role_in(db, *other, membership.enterprise_id()))
                  refuse("user_id", "Esta pessoa não faz parte da empresa.");
                // The direct key is the enterprise id and the two user ids with the smaller first,
                // so users 9 and 4 in enterprise 3 give "3:4:9" whoever asks. It is checked before
                // `direct_chat` so only a first creation tells the other person.
                const bool existed = db.query_one("SELECT 1 FROM chats WHERE direct_key = ?",
                                                  {std::to_string(membership.enterprise_id()) + ":" +
                                                   std::to_string(std::min(user.id, *other)) + ":" +
                                                   std::to_string(std::max(user.id, *other))})
                                         .has_value();
                const auto id = direct_chat(db, membership.enterprise_id(), user.id, *other);
                // Opening a direct chat unhides it for the caller, but not for the other person.
                set_state(db, id, user.id, "hidden", 0);
                const auto chat = require_chat(db, user.id, id);
                // The other person's `chat.created` event carries the chat as they see it.
                if (!existed)
                  if (auto theirs = find_chat(db, *other, id))
                    out.plain(kvor::workspace::enterprise_user_channel(membership.enterprise_id(), *other),
                              "chat.created", chat_json(db, *theirs, *other));
                return Json{{"data", chat_json(db, chat, user.id, true)}};
              }));
  });

  // Stores one style object per user and enterprise.
  router.add(Verb::put, "/api/chats/chats-style", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    const auto it = body.find("chats_style");
    if (it == body.end() || !it->is_object()) refuse("chats_style", "Informe o estilo como um objeto.");
    // The 64 KB limit applies to this serialized text, not to the incoming JSON.
    const auto stored = http::dump_client_value(*it, "chats_style", 8);
    if (stored.size() > 64 * 1024) refuse("chats_style", "O estilo excede 64 KB.");
    return ok(c, ctx.db.with([&](db::Connection& db) {
      const auto membership = listing_enterprise(db, c, user.id);
      // Upsert on the user and enterprise pair, so a second save replaces the first.
      db.exec(
          "INSERT INTO chat_styles (user_id, enterprise_id, data) VALUES (?, ?, ?) ON CONFLICT (user_id, enterprise_id) "
          "DO UPDATE SET data = excluded.data",
          {user.id, membership.enterprise_id(), stored});
      // Echoes the object as sent, not the stored text.
      return Json{{"data", {{"chats_style", *it}}}};
    }));
  });

  // Serves a stored chat file by its uuid without requiring a signed-in user.
  router.add(Verb::get, "/api/chats/files/:uuid", [&ctx](Context& c) -> http::Reply {
    // The address is the capability: a random uuid handed only to the people who read the
    // message (images are loaded by the page without its bearer token).
    const std::string uuid{c.param("uuid")};
    // A value that is not a uuid is answered with 404 before any database or disk access.
    if (!crypto::is_uuid(uuid)) http::fail(Status::not_found, "Arquivo não encontrado.");
    // Files of deleted messages are no longer found, although their bytes stay on disk.
    auto row = ctx.db.read([&](db::Connection& db) {
      return db.query_one(
          "SELECT f.name, f.type, f.size FROM chat_media f JOIN chat_messages m ON m.id = f.message_id WHERE f.uuid = ? "
          "AND m.deleted_at IS NULL",
          {uuid});
    });
    if (!row) http::fail(Status::not_found, "Arquivo não encontrado.");
    const auto name = row->text("name");
    const auto type = row->text("type");
    // The file is read in the deferred step. The uuid, name and type are captured by value because
    // the row and the request's locals are gone by then.
    return http::Deferred{[&ctx, uuid, name, type](Context& later) {
      std::ifstream in(files_dir(ctx) / uuid, std::ios::binary);
      // A row without its file on disk is also answered with 404.
      if (!in) http::fail(Status::not_found, "Arquivo não encontrado.");
      std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // The stored type decides the served type and whether the file may show inline; anything
      // else is sent as a download.
      const auto [served, inline_ok] = served_type(type);
      http::Response res{Status::ok, later.request.version()};
      res.set(http::bhttp::field::content_type, served);
      res.set(http::bhttp::field::content_disposition, content_disposition(name, inline_ok));
      res.set("X-Content-Type-Options", "nosniff");
      // The sandbox with no sources lets nothing run even if a file is opened directly.
      res.set("Content-Security-Policy", "default-src 'none'; sandbox");
      res.set(http::bhttp::field::cache_control, "private, max-age=86400");
      // Lets pages of other origins embed the file.
      res.set("Cross-Origin-Resource-Policy", "cross-origin");
      res.body() = std::move(data);
      res.prepare_payload();
      return res;
    }};
  });

  // Returns one chat as the caller sees it, with details.
  router.add(Verb::get, "/api/chats/:chat_id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    const auto hint = http::header(c.request, "X-Enterprise-Id");
    return ok(c, ctx.db.read([&](db::Connection& db) {
      const auto chat = require_chat(db, user.id, id);
      // With an enterprise hint, the caller must belong to that enterprise, and a chat of a
      // different enterprise answers 404 as if absent.
      if (!hint.empty()) {
        // A chat asked for under another enterprise is not found there.
        const auto ref = kvor::workspace::parse_ref(hint, "enterprise_id");
        const auto membership =
            ref.id ? enterprises::require_member_by_id(db, user.id, *ref.id) : enterprises::require_member(db, user.id, ref.uuid);
        if (membership.enterprise_id() != chat.enterprise_id()) http::fail(Status::not_found, "Conversa não encontrada.");
      }
      return Json{{"data", chat_json(db, chat, user.id, true)}};
    }));
  });

  // Toggles the caller's favourite flag. A missing state row counts as not a favourite, so the
  // first toggle sets it.
  router.add(Verb::post, "/api/chats/:chat_id/favorite", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox& out) {
                const auto chat = require_chat(db, user.id, id);
                auto state = db.query_one("SELECT is_favorite FROM chat_user_state WHERE chat_id = ? AND user_id = ?",
                                          {id, user.id});
                const bool now = !(state && state->integer("is_favorite") != 0);
                set_state(db, id, user.id, "is_favorite", now);
                // The event goes only to the caller's own enterprise channel, so their other
                // windows follow.
                out.plain(kvor::workspace::enterprise_user_channel(chat.enterprise_id(), user.id), "chat.favorite.toggled",
                          Json{{"chat_id", id}, {"is_favorite", now}});
                return Json{{"data", {{"chat_id", id}, {"is_favorite", now}}}};
              }));
  });

  // Toggles whether the chat shows in the caller's list and answers "hidden" or "show".
  router.add(Verb::post, "/api/chats/:chat_id/toggle-list", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox&) {
                const auto chat = require_chat(db, user.id, id);
                auto state = db.query_one("SELECT hidden FROM chat_user_state WHERE chat_id = ? AND user_id = ?", {id, user.id});
                bool listed = !(state && state->integer("hidden") != 0);
                // A public channel the user never joined is not listed yet: showing it joins it.
                if (chat.kind() == "channel" && !chat.participant_role) listed = false;
                if (listed) {
                  set_state(db, id, user.id, "hidden", 1);
                  return Json{{"data", {{"action", "hidden"}}}};
                }
                // Joins as 'member'; INSERT OR IGNORE keeps an existing participant row and its
                // role.
                if (chat.kind() == "channel" && !chat.participant_role)
                  db.exec("INSERT OR IGNORE INTO chat_participants (chat_id, user_id, role) VALUES (?, ?, 'member')",
                          {id, user.id});
                set_state(db, id, user.id, "hidden", 0);
                return Json{{"data", {{"action", "show"}}}};
              }));
  });

  // Pages a chat's messages. Without `after`, pages count from the newest (page 1 is newest) and
  // each page is returned oldest first.
  router.add(Verb::get, "/api/chats/:chat_id/messages", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    std::int64_t page = 1;
    if (auto p = http::query_param(c.query, "page"); p && !p->empty()) page = kvor::workspace::parse_id(*p, "page");
    // `around` asks for the page that holds one message of this chat (to open the chat there).
    std::optional<std::int64_t> around;
    if (auto a = http::query_param(c.query, "around"); a && !a->empty()) around = kvor::workspace::parse_id(*a, "around");
    // `after` asks for the messages right after one of this chat, oldest first: a view opened
    // around an old message pages towards the newest without gaps while new messages arrive.
    std::optional<std::int64_t> after;
    if (auto a = http::query_param(c.query, "after"); a && !a->empty()) after = kvor::workspace::parse_id(*a, "after");
    // `after` and `around` cannot be combined.
    if (after && around) refuse("after", "Use after ou around, não os dois.");
    return ok(c, ctx.db.read([&](db::Connection& db) {
      require_chat(db, user.id, id);
      if (after) {
        // The anchor must be a message of this chat, not just any message.
        if (!db.query_one("SELECT 1 FROM chat_messages WHERE id = ? AND chat_id = ?", {*after, id}))
          http::fail(Status::not_found, "Mensagem não encontrada.");
        const auto total = db.query_one("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ?", {id})->integer("n");
        const auto last_page = std::max<std::int64_t>(1, (total + kPageSize - 1) / kPageSize);
        Json data = Json::array();
        // Starts at the anchor, so when nothing newer exists the count below is 0 and the page
        // reported is 1.
        std::int64_t newest = *after;
        // Ascending from the anchor, at most one page.
        for (const auto& row : db.query("SELECT * FROM chat_messages WHERE chat_id = ? AND id > ? ORDER BY id LIMIT ?",
                                        {id, *after, kPageSize})) {
          newest = row.integer("id");
          data.push_back(message_json(db, row));
        }
        // 1 once the chat's newest message is in, else 1 + the pages of newer messages still left.
        const auto newer =
            db.query_one("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ? AND id > ?", {id, newest})->integer("n");
        // `event_seq` goes with the page.
        const auto seq = db.query_one("SELECT event_seq FROM chats WHERE id = ?", {id})->integer("event_seq");
        return Json{{"data",
                     {{"paginate",
                       {{"current_page", 1 + (newer + kPageSize - 1) / kPageSize},
                        {"last_page", last_page},
                        {"per_page", kPageSize},
                        {"total", total},
                        {"data", data}}},
                      {"event_seq", seq}}}};
      }
      if (around) {
        if (!db.query_one("SELECT 1 FROM chat_messages WHERE id = ? AND chat_id = ?", {*around, id}))
          http::fail(Status::not_found, "Mensagem não encontrada.");
        const auto newer =
            db.query_one("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ? AND id > ?", {id, *around})->integer("n");
        // The page of a message is the number of newer messages divided by the page size, plus
        // one. With size 50, 120 newer messages put the message 121st from the newest, on page 3.
        page = newer / kPageSize + 1;
      }
      const auto total = db.query_one("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ?", {id})->integer("n");
      const auto last_page = std::max<std::int64_t>(1, (total + kPageSize - 1) / kPageSize);
      Json data = Json::array();
      // A page beyond the last returns an empty list with the usual totals.
      if (page <= last_page) {
        // Fetched newest first to apply the offset, then reversed so the page reads oldest first.
        auto rows = db.query("SELECT * FROM chat_messages WHERE chat_id = ? ORDER BY id DESC LIMIT ? OFFSET ?",
                             {id, kPageSize, (page - 1) * kPageSize});
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) data.push_back(message_json(db, *it));
      }
      const auto seq = db.query_one("SELECT event_seq FROM chats WHERE id = ?", {id})->integer("event_seq");
      return Json{{"data",
                   {{"paginate",
                     {{"current_page", page}, {"last_page", last_page}, {"per_page", kPageSize}, {"total", total}, {"data", data}}},
                    {"event_seq", seq}}}};
    }));
  });

  // Sends a message with optional files; the answer is 201 with the stored message.
  router.add(Verb::post, "/api/chats/:chat_id/messages", [&ctx](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    // Access is checked before the body's files are kept.
    ctx.db.read([&](db::Connection& db) {
      require_post(require_chat(db, user.id, id));
      return 0;
    });
    return http::Deferred{[&ctx, user, id](Context& later) {
      // From here on the form's files are on disk, and the catch below removes them if anything
      // fails.
      auto in = read_message_form(ctx, later);
      try {
        const auto text = checked_text(std::move(in.text), "content.text");
        // A message needs text after trimming or at least one file.
        if (text.empty() && in.files.empty()) refuse("content.text", "Escreva uma mensagem ou anexe um arquivo.");
        return ok(later,
                  change(ctx, later.sender_socket(),
                         [&](db::Connection& db, Outbox& out) {
                           // Access is checked again inside the write, since it may have changed
                           // after the first check.
                           const auto chat = require_chat(db, user.id, id);
                           require_post(chat);
                           std::int64_t parent = 0;
                           // The parent must belong to this chat; 0 is passed when there is none.
                           if (in.parent_id) parent = message_in_chat(db, chat, *in.parent_id, "parent_id").integer("id");
                           const auto message = store_message(db, id, user.id, text, "", parent);
                           int position = 0;
                           // Files get positions 0, 1, 2… in form order; only the audio file gets
                           // the stated duration.
                           for (const auto& f : in.files)
                             db.exec(
                                 "INSERT INTO chat_media (uuid, message_id, position, name, type, size, audio_seconds) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)",
                                 {f.uuid, message, position++, f.name, f.type, static_cast<std::int64_t>(f.size),
                                  f.audio ? db::Param(in.audio_seconds) : db::Param(nullptr)});
                           // Sending reads the chat up to this message and ends a manual unread.
                           set_state(db, id, user.id, "last_read_message_id", message);
                           // Sending also clears a manual unread mark and unhides the chat for the
                           // author.
                           set_state(db, id, user.id, "manually_unread", 0);
                           set_state(db, id, user.id, "hidden", 0);
                           auto json = message_by_id(db, message);
                           // Readers of the chat get the full message, and every reader then gets
                           // the per-user announcement.
                           out.chat_event(chat, "chat.message.sent", json);
                           announce_received(db, out, chat, json);
                           return Json{{"data", json}};
                         }),
                  Status::created);
      } catch (...) {
        remove_files(ctx, in.files);
        throw;
      }
    }};
  });

  // Edits the text of the caller's own recent message. The text is validated before the
  // transaction, and a text that trims to empty is refused.
  router.add(Verb::put, "/api/chats/messages/:message_id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "message_id");
    const Json body = http::json_body(c);
    const auto content = body.find("content");
    if (content == body.end() || !content->is_object() || !content->contains("text") || !(*content)["text"].is_string())
      refuse("content.text", "Informe o texto.");
    const auto text = checked_text((*content)["text"].get<std::string>(), "content.text");
    if (text.empty()) refuse("content.text", "Informe o texto.");
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox& out) {
                const auto own = own_message(db, user.id, id);
                const auto now = now_iso(db);
                db.exec("UPDATE chat_messages SET text = ?, edited_at = ? WHERE id = ?", {text, now, id});
                auto json = message_by_id(db, id);
                // The event carries only the id, chat, new content and edit time, not the whole
                // message.
                out.chat_event(own.chat, "chat.message.updated",
                               Json{{"id", id}, {"chat_id", own.chat.id()}, {"content", json["content"]}, {"edited_at", now}});
                return Json{{"data", json}};
              }));
  });

  // Soft-deletes the caller's own recent message: `deleted_at` is set, the row stays, and its
  // reactions are removed.
  router.add(Verb::delete_, "/api/chats/messages/:message_id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "message_id");
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox& out) {
                const auto own = own_message(db, user.id, id);
                const auto now = now_iso(db);
                db.exec("UPDATE chat_messages SET deleted_at = ? WHERE id = ?", {now, id});
                db.exec("DELETE FROM chat_reactions WHERE message_id = ?", {id});
                out.chat_event(own.chat, "chat.message.deleted",
                               Json{{"message_id", id}, {"chat_id", own.chat.id()}, {"deleted_at", now}});
                return Json{{"data", {{"id", id}, {"deleted_at", now}}}};
              }));
  });

  // Toggles one emoji reaction by the caller on a message of a chat they can read.
  router.add(Verb::post, "/api/chats/messages/:message_id/reactions", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "message_id");
    const Json body = http::json_body(c);
    Fields fields(body);
    // Emoji text of at most 32 bytes.
    const auto emoji = fields.text("emoji", true, 32);
    if (!fields.has("emoji") && !http::is_single_emoji(emoji)) fields.add("emoji", "Use um único emoji.");
    fields.check();
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox& out) {
                auto row = db.query_one("SELECT chat_id, deleted_at, system_kind FROM chat_messages WHERE id = ?", {id});
                if (!row) http::fail(Status::not_found, "Mensagem não encontrada.");
                const auto chat = require_chat(db, user.id, row->integer("chat_id"));
                // Deleted and system messages take no reactions.
                if (!row->is_null("deleted_at") || !row->is_null("system_kind"))
                  http::fail(Status::unprocessable_entity, "Não é possível reagir a esta mensagem.");
                // Removing first makes the route a toggle: when the reaction existed it is gone,
                // otherwise it is added.
                const auto removed = db.exec("DELETE FROM chat_reactions WHERE message_id = ? AND user_id = ? AND emoji = ?",
                                             {id, user.id, emoji});
                if (removed == 0) {
                  const auto mine = db.query_one(
                      "SELECT COUNT(*) AS n FROM chat_reactions WHERE message_id = ? AND user_id = ?", {id, user.id});
                  // The limit counts the caller's reactions on this message only, and it applies
                  // only when adding.
                  if (static_cast<std::size_t>(mine->integer("n")) >= kMaxReactionsPerUser)
                    refuse("emoji", "Limite de reações atingido.");
                  db.exec("INSERT INTO chat_reactions (message_id, user_id, emoji) VALUES (?, ?, ?)", {id, user.id, emoji});
                }
                // The full reaction list is sent both to readers and in the answer.
                auto reactions = reactions_json(db, id);
                out.chat_event(chat, "chat.message.reaction.updated",
                               Json{{"message_id", id}, {"chat_id", chat.id()}, {"reactions", reactions}});
                return Json{{"data", {{"message_id", id}, {"reactions", reactions}}}};
              }));
  });

  // Forwards a message to up to 50 chats, optionally with the caller's own text and new files; the
  // answer lists each message created.
  router.add(Verb::post, "/api/chats/messages/:message_id/forward", [&ctx](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "message_id");
    // The source is checked before the body's files are kept.
    ctx.db.read([&](db::Connection& db) {
      // Fails early on a missing, unreadable, deleted or system source, before any upload is
      // stored.
      forward_source(db, user.id, id);
      return 0;
    });
    return http::Deferred{[&ctx, user, id](Context& later) {
      auto in = read_message_form(ctx, later);
      // Holds the extra names made for the targets, so a failure can remove them along with the
      // uploaded files.
      std::vector<fs::path> copies;  // files linked for this forward, removed again if it fails
      try {
        const auto text = checked_text(std::move(in.text), "content.text");
        if (in.chat_ids.empty()) refuse("chat_ids", "Escolha ao menos um chat.");
        // Gives a file another uuid name. A hard link shares the bytes, and when linking fails the
        // file is copied, which throws if that fails too. Each message's row then owns its own
        // name.
        auto copy = [&](const std::string& uuid) {
          auto fresh = crypto::uuid_v4();
          const auto from = files_dir(ctx) / uuid;
          const auto to = files_dir(ctx) / fresh;
          std::error_code linked;
          fs::create_hard_link(from, to, linked);
          if (linked) fs::copy_file(from, to);
          copies.push_back(to);
          return fresh;
        };
        return ok(later,
                  change(ctx, later.sender_socket(),
                         [&](db::Connection& db, Outbox& out) {
                           // The source is read again inside the write, since it may have changed
                           // after the early check.
                           const auto source = forward_source(db, user.id, id);
                           // Every target is checked before anything is written.
                           std::vector<Chat> targets;
                           for (const auto target : in.chat_ids) {
                             auto chat = require_chat(db, user.id, target);
                             require_post(chat);
                             targets.push_back(std::move(chat));
                           }
                           Json sent = Json::array();
                           for (std::size_t i = 0; i < targets.size(); ++i) {
                             const auto& chat = targets[i];
                             // The caller's own text goes into the new message, and the forwarded
                             // content goes into the forward columns.
                             const auto message = store_message(db, chat.id(), user.id, text);
                             db.exec(
                                 "UPDATE chat_messages SET forward_chat_name = ?, forward_author_id = ?, forward_text = ? "
                                 "WHERE id = ?",
                                 {source.chat_name ? db::Param(*source.chat_name) : db::Param(nullptr),
                                  source.author_id ? db::Param(*source.author_id) : db::Param(nullptr), source.text,
                                  message});
                             auto add_file = [&](const std::string& uuid, const std::string& name,
                                                 const std::string& type, std::int64_t size, int position, bool forwarded) {
                               db.exec(
                                   "INSERT INTO chat_media (uuid, message_id, position, name, type, size, forwarded) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                                   {uuid, message, position, name, type, size, forwarded});
                             };
                             int position = 0;
                             // The first target uses the uploaded files themselves, and every
                             // later target gets its own copies.
                             for (const auto& f : in.files)
                               add_file(i == 0 ? f.uuid : copy(f.uuid), f.name, f.type, static_cast<std::int64_t>(f.size),
                                        position++, false);
                             position = 0;
                             // Files carried from the source are always given new names, even for
                             // the first target, and are marked as forwarded.
                             for (const auto& f : source.files)
                               add_file(copy(f.text("uuid")), f.text("name"), f.text("type"), f.integer("size"),
                                        position++, true);
                             // Each target is marked read up to the new message and shown again,
                             // as when sending.
                             set_state(db, chat.id(), user.id, "last_read_message_id", message);
                             set_state(db, chat.id(), user.id, "manually_unread", 0);
                             set_state(db, chat.id(), user.id, "hidden", 0);
                             auto json = message_by_id(db, message);
                             out.chat_event(chat, "chat.message.sent", json);
                             announce_received(db, out, chat, json);
                             sent.push_back(std::move(json));
                           }
                           return Json{{"data", sent}};
                         }),
                  Status::created);
      } catch (...) {
        // Removes the uploads and every extra name made before the failure, then rethrows.
        remove_files(ctx, in.files);
        std::error_code ec;
        for (const auto& path : copies) fs::remove(path, ec);
        throw;
      }
    }};
  });

  // Marks the chat read up to `message_id` for the caller.
  router.add(Verb::post, "/api/chats/:chat_id/messages/read", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto message_id = fields.integer("message_id");
    fields.check();
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox&) {
                const auto chat = require_chat(db, user.id, id);
                message_in_chat(db, chat, *message_id, "message_id");
                auto state = db.query_one("SELECT last_read_message_id FROM chat_user_state WHERE chat_id = ? AND user_id = ?",
                                          {id, user.id});
                // The marker only moves forward: with 40 already read, marking 35 keeps 40. No
                // earlier mark counts as 0.
                const auto before = state && !state->is_null("last_read_message_id") ? state->integer("last_read_message_id") : 0;
                set_state(db, id, user.id, "last_read_message_id", std::max(before, *message_id));
                set_state(db, id, user.id, "manually_unread", 0);
                // Answers with the chat's new unread count and its last message.
                return Json{{"data",
                             {{"chats",
                               {{{"id", id}, {"unread_messages", unread_count(db, id, user.id)}, {"last_message", last_message(db, id)}}}}}}};
              }));
  });

  // Marks the chat unread from `message_id` onward and sets the manual unread flag.
  router.add(Verb::post, "/api/chats/:chat_id/messages/unread-from", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto message_id = fields.integer("message_id");
    fields.check();
    return ok(c, change(ctx, c.sender_socket(), [&](db::Connection& db, Outbox&) {
                const auto chat = require_chat(db, user.id, id);
                message_in_chat(db, chat, *message_id, "message_id");
                // The marker becomes the message just before the given one, so that message counts
                // as unread. In a chat with messages 10, 12 and 15, unread-from 12 sets it to 10,
                // and unread-from 10 sets it to null.
                auto before = db.query_one("SELECT MAX(id) AS id FROM chat_messages WHERE chat_id = ? AND id < ?", {id, *message_id});
                set_state(db, id, user.id, "last_read_message_id",
                          before && !before->is_null("id") ? db::Param(before->integer("id")) : db::Param(nullptr));
                set_state(db, id, user.id, "manually_unread", 1);
                return Json{{"data", {{"unread_messages", unread_count(db, id, user.id)}, {"manually_unread", true}}}};
              }));
  });

  // Relays a typing flag on the chat's channel; nothing is stored.
  router.add(Verb::post, "/api/chats/:chat_id/typing", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = path_id(c, "chat_id");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto typing = fields.boolean("is_typing");
    fields.check();
    // Only a reader of the chat can send typing events for it.
    const auto chat = ctx.db.read([&](db::Connection& db) { return require_chat(db, user.id, id); });
    // The sender's socket is passed along with the event, so the push layer can tell which
    // connection it came from.
    ctx.push.broadcast({channel_name(id, chat.kind())}, "chat.user.typing",
                       Json{{"data", {{"chat_id", id}, {"user_id", user.id}, {"user_name", user.name}, {"is_typing", *typing}}}},
                       c.sender_socket());
    return ok(c, Json{{"data", {{"is_typing", *typing}}}});
  });
}

}  // namespace kvor::modules::chat
