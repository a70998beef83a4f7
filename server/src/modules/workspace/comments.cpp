// Comments on a task. Whoever sees the task reads them; whoever may comment on it (on its own
// board, or by their role on a private task) writes them; a comment is edited by its author
// and deleted by its author or by someone with complete access to the board. Every change is
// told on the task's channels in commit order: comment.created, comment.updated and
// comment.deleted, each with the card's id. A comment may carry files: they are written under
// the data folder by a random name before the change and removed again if it fails; the
// server keeps their cleaned names and types and serves them as downloads or safe media.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>

#include "crypto/crypto.hpp"
#include "http/multipart_spool.hpp"
#include "modules/chat/multipart.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/card_details.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

constexpr std::size_t kMaxCommentChars = 10000;
constexpr std::size_t kMaxMentions = 50;
constexpr std::int64_t kDefaultPage = 20;
constexpr std::int64_t kMaxPage = 100;
constexpr std::size_t kMaxCommentFiles = 10;
constexpr std::uint64_t kMaxCommentFileBytes = 10ull * 1024 * 1024;

namespace fs = std::filesystem;

fs::path files_dir(const app::ServerContext& ctx) {
  return ctx.options.data_dir / "card-files";
}

/// A comment's files as the client reads them: served by their random uuid.
Json comment_files(db::Connection& db, std::int64_t comment_id) {
  Json list = Json::array();
  for (const auto& row :
       db.query("SELECT id, uuid, name, type, size FROM card_comment_files WHERE comment_id = ? ORDER BY id",
                {comment_id})) {
    const auto url = "/api/comment-files/" + row.text("uuid");
    list.push_back(Json{{"id", row.integer("id")},
                        {"uuid", row.text("uuid")},
                        {"original_name", row.text("name")},
                        {"name", row.text("name")},
                        {"type", row.text("type")},
                        {"size_bytes", row.integer("size")},
                        {"size", row.integer("size")},
                        {"url", url}});
  }
  return list;
}

/// A comment as the client reads it, with its author and files.
Json comment_json(db::Connection& db, const db::Row& row) {
  auto mentions = http::read_json(row.text("mentions"));
  const auto name = row.text("name");
  return Json{{"id", row.integer("id")},
              {"comment_id", row.integer("id")},
              {"card_id", row.integer("card_id")},
              {"comment", row.text("comment")},
              {"mentions", mentions.ok() && mentions.value.is_array() ? mentions.value : Json::array()},
              {"user_id", row.integer("user_id")},
              {"user",
               {{"id", row.integer("user_id")},
                {"name", name},
                {"profile_photo_path",
                 row.is_null("profile_photo_path") ? Json(nullptr) : Json(row.text("profile_photo_path"))},
                {"letter", row.is_null("letter") ? Json(nullptr) : Json(row.text("letter"))}}},
              {"attachments", comment_files(db, row.integer("id"))},
              {"created_at", row.text("created_at")},
              {"updated_at", row.text("updated_at")},
              {"edited", row.text("created_at") != row.text("updated_at")}};
}

constexpr const char* kCommentSelect =
    "SELECT m.id, m.card_id, m.user_id, m.comment, m.mentions, m.created_at, m.updated_at, u.name, "
    "u.profile_photo_path, u.letter FROM card_comments m JOIN users u ON u.id = m.user_id ";

db::Row find_comment(db::Connection& db, std::int64_t comment_id) {
  auto row = db.query_one(std::string{kCommentSelect} + "WHERE m.id = ?", {comment_id});
  if (!row) http::fail(Status::not_found, "Comentário não encontrado.");
  return std::move(*row);
}

/// A file of a comment write, already on disk under its final name (removed again unless the
/// write commits).
struct NewFile {
  std::string uuid, name, type;
  std::uint64_t size = 0;
};

/// What a comment write carries: its text, the people it mentions, new files and the ids of
/// files to remove.
struct CommentForm {
  std::string text;
  std::vector<std::int64_t> mentions;
  std::vector<NewFile> files;
  std::vector<std::int64_t> delete_files;
};

/// Removes files from disk; used when a write fails and after files were deleted.
void remove_files(const app::ServerContext& ctx, const std::vector<std::string>& uuids) {
  std::error_code ec;
  for (const auto& uuid : uuids) fs::remove(files_dir(ctx) / uuid, ec);
}

/// Removes the files a write already put on disk unless the write committed.
struct FilesGuard {
  const app::ServerContext& ctx;
  const CommentForm& form;
  bool committed = false;
  ~FilesGuard() {
    if (committed) return;
    std::vector<std::string> uuids;
    for (const auto& f : form.files) uuids.push_back(f.uuid);
    remove_files(ctx, uuids);
  }
};

bool is_file_field(std::string_view name) {
  return name == "attachments[]" || name == "attachments";
}
bool is_delete_field(std::string_view name) {
  return name == "delete_attachments[]" || name == "delete_attachments";
}

/// Refuses a file over the size limit or one too many, by its cleaned name.
void check_file(std::size_t count, std::string_view filename, std::uint64_t size) {
  if (count > kMaxCommentFiles)
    http::fail_validation(Json{{"attachments", {"O limite máximo é de 10 arquivos por mensagem."}}});
  if (size > kMaxCommentFileBytes)
    http::fail_validation(Json{{"attachments", {chat::clean_file_name(filename) + " excede o limite de 10MB"}}});
}

void add_mention(CommentForm& form, const Json& value) {
  const Json* id = &value;
  if (value.is_object()) {
    auto it = value.find("id");
    if (it == value.end()) it = value.find("user_id");
    if (it == value.end()) http::fail_validation(Json{{"mentions", {"Informe as pessoas pelo id."}}});
    id = &*it;
  }
  std::int64_t number = 0;
  if (id->is_number_integer()) {
    number = id->get<std::int64_t>();
  } else if (id->is_string()) {
    number = parse_id(id->get_ref<const std::string&>(), "mentions");
  }
  if (number <= 0) http::fail_validation(Json{{"mentions", {"Informe as pessoas pelo id."}}});
  if (form.mentions.size() >= kMaxMentions)
    http::fail_validation(Json{{"mentions", {"No máximo 50 menções por comentário."}}});
  if (std::find(form.mentions.begin(), form.mentions.end(), number) == form.mentions.end())
    form.mentions.push_back(number);
}

void trim_and_check(CommentForm& form) {
  const auto first = form.text.find_first_not_of(" \t\r\n");
  form.text =
      first == std::string::npos ? "" : form.text.substr(first, form.text.find_last_not_of(" \t\r\n") - first + 1);
  if (!chat::valid_utf8(form.text)) http::fail_validation(Json{{"comment", {"Texto inválido."}}});
  if (chat::code_points(form.text) > kMaxCommentChars)
    http::fail_validation(Json{{"comment", {"O comentário pode ter no máximo 10000 caracteres."}}});
}

/// Reads a multipart form (comment, mentions[], attachments[], delete_attachments[]) or a JSON
/// body ({comment, mentions}). Files are checked (at most 10, 10 MB each) before any is
/// kept, then written under the data folder; the caller's FilesGuard removes them again
/// unless the write commits. Runs off the I/O threads.
void read_form(const app::ServerContext& ctx, const Context& c, CommentForm& form) {
  const auto field = [&](std::string_view name, const std::string& value) {
    if (name == "comment") {
      form.text = value;
    } else if (name == "mentions[]" || name == "mentions") {
      auto parsed = http::read_json(value);
      add_mention(form, parsed.ok() ? parsed.value : Json(value));
    } else if (is_delete_field(name)) {
      if (form.delete_files.size() >= kMaxCommentFiles)
        http::fail_validation(Json{{"delete_attachments", {"No máximo 10 arquivos por vez."}}});
      form.delete_files.push_back(parse_id(value, "delete_attachments"));
    }
    // name_user names nothing this server keeps.
  };
  const auto make_room = [&] {
    std::error_code ec;
    fs::create_directories(files_dir(ctx), ec);
    if (ec) throw std::runtime_error("cannot create the comment files folder");
  };
  if (c.form) {
    // The body was written to disk as it arrived; its files are renamed into place here, and
    // whatever is not kept is removed with the form.
    if (!c.form->ok()) http::fail(Status::bad_request, "Formulário inválido.");
    auto& parts = c.form->parts();
    const chat::DropUnkeptParts drop_rest{parts};
    std::size_t count = 0;
    for (const auto& part : parts)
      if (is_file_field(part.name)) check_file(++count, part.filename.value_or("arquivo"), part.size);
    if (count > 0) make_room();
    for (auto& part : parts) {
      if (!is_file_field(part.name)) {
        field(part.name, part.value);
        continue;
      }
      NewFile f{crypto::uuid_v4(), chat::clean_file_name(part.filename.value_or("arquivo")),
                chat::clean_type(part.content_type), part.size};
      const auto target = files_dir(ctx) / f.uuid;
      if (part.file) {
        part.file->keep_as(target);
      } else {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(part.value.data(), static_cast<std::streamsize>(part.value.size()));
        if (!out) throw std::runtime_error("cannot write a comment file");
      }
      form.files.push_back(std::move(f));
    }
  } else if (auto boundary = chat::boundary_of(http::header(c.request, "Content-Type"))) {
    auto parts = chat::parse_multipart(c.request.body(), *boundary);
    if (!parts) http::fail(Status::bad_request, "Formulário inválido.");
    std::size_t count = 0;
    for (const auto& part : *parts)
      if (is_file_field(part.name)) check_file(++count, part.filename.value_or("arquivo"), part.data.size());
    if (count > 0) make_room();
    for (const auto& part : *parts) {
      if (!is_file_field(part.name)) {
        field(part.name, std::string{part.data});
        continue;
      }
      NewFile f{crypto::uuid_v4(), chat::clean_file_name(part.filename.value_or("arquivo")),
                chat::clean_type(part.content_type), part.data.size()};
      const auto partial = files_dir(ctx) / (f.uuid + ".part");
      {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(part.data.data(), static_cast<std::streamsize>(part.data.size()));
        if (!out) throw std::runtime_error("cannot write a comment file");
      }
      fs::rename(partial, files_dir(ctx) / f.uuid);
      form.files.push_back(std::move(f));
    }
  } else {
    const Json body = http::json_body(c);
    if (auto it = body.find("comment"); it != body.end() && it->is_string()) form.text = it->get<std::string>();
    if (auto it = body.find("mentions"); it != body.end() && !it->is_null()) {
      if (!it->is_array()) http::fail_validation(Json{{"mentions", {"Informe uma lista de pessoas."}}});
      for (const auto& value : *it) add_mention(form, value);
    }
  }
  trim_and_check(form);
}

/// Stores the new files of a comment and removes the chosen ones (ids of this comment only);
/// at most 10 remain, and a comment without text keeps at least one. Returns the uuids of the
/// removed files, for the disk once the change commits.
std::vector<std::string> write_files(db::Connection& db, std::int64_t comment_id, const CommentForm& form) {
  std::vector<std::string> removed;
  for (auto file_id : form.delete_files) {
    auto row =
        db.query_one("SELECT uuid FROM card_comment_files WHERE id = ? AND comment_id = ?", {file_id, comment_id});
    if (!row) http::fail_validation(Json{{"delete_attachments", {"Arquivo não encontrado neste comentário."}}});
    db.exec("DELETE FROM card_comment_files WHERE id = ?", {file_id});
    removed.push_back(row->text("uuid"));
  }
  for (const auto& f : form.files)
    db.exec("INSERT INTO card_comment_files (uuid, comment_id, name, type, size) VALUES (?, ?, ?, ?, ?)",
            {f.uuid, comment_id, f.name, f.type, static_cast<std::int64_t>(f.size)});
  const auto count =
      db.query_one("SELECT COUNT(*) AS n FROM card_comment_files WHERE comment_id = ?", {comment_id})->integer("n");
  if (count > static_cast<std::int64_t>(kMaxCommentFiles))
    http::fail_validation(Json{{"attachments", {"O limite máximo é de 10 arquivos por mensagem."}}});
  if (count == 0 && form.text.empty()) http::fail_validation(Json{{"comment", {"Escreva um comentário."}}});
  return removed;
}

/// Mentions must name people of the card's enterprise.
std::string mentions_text(db::Connection& db, const std::vector<std::int64_t>& mentions, std::int64_t enterprise_id) {
  Json list = Json::array();
  for (auto user_id : mentions) {
    if (!enterprises::role_in(db, user_id, enterprise_id))
      http::fail_validation(Json{{"mentions", {"Só é possível mencionar pessoas da empresa."}}});
    list.push_back(user_id);
  }
  return list.dump();
}

/// A card for reading its comments: also one in the trash, shown read-only.
db::Row card_for_reading(db::Connection& db, const Ref& ref) {
  auto card = ref.id ? db.query_one("SELECT * FROM cards WHERE id = ?", {*ref.id})
                     : db.query_one("SELECT * FROM cards WHERE uuid = ?", {ref.uuid});
  if (!card) http::fail(Status::not_found, "Tarefa não encontrada.");
  return std::move(*card);
}

std::int64_t page_limit(std::string_view query) {
  auto text = http::query_param(query, "limit");
  if (!text || text->empty()) return kDefaultPage;
  if (text->size() > 4 || text->find_first_not_of("0123456789") != std::string::npos || *text == "0")
    http::fail_validation(Json{{"limit", {"Número inválido."}}});
  return std::min<std::int64_t>(std::stoll(*text), kMaxPage);
}

Json card_payload(const db::Row& card, Json extra) {
  extra["card_id"] = card.integer("id");
  extra["card_uuid"] = card.text("uuid");
  return extra;
}

std::int64_t comments_count(db::Connection& db, std::int64_t card_id) {
  return db.query_one("SELECT COUNT(*) AS n FROM card_comments WHERE card_id = ?", {card_id})->integer("n");
}

}  // namespace

/// The newest comments of a card, oldest first. The cursor (a comment id) continues with the
/// comments before it; next_cursor is null when there are no older ones.
Json card_comments(db::Connection& db, std::int64_t card_id, std::int64_t limit, std::optional<std::int64_t> before) {
  const auto rows =
      db.query(std::string{kCommentSelect} + "WHERE m.card_id = ? AND m.id < ? ORDER BY m.id DESC LIMIT ?",
               {card_id, before.value_or(std::numeric_limits<std::int64_t>::max()), limit + 1});
  Json data = Json::array();
  const bool more = static_cast<std::int64_t>(rows.size()) > limit;
  for (std::size_t i = 0; i < rows.size() && static_cast<std::int64_t>(i) < limit; ++i)
    data.insert(data.begin(), comment_json(db, rows[i]));
  Json cursor = more && !data.empty() ? Json(std::to_string(data.front()["id"].get<std::int64_t>())) : Json(nullptr);
  return Json{{"data", data}, {"next_cursor", cursor}};
}

void register_comment_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/cards/:id/comments", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    const auto limit = page_limit(c.query);
    std::optional<std::int64_t> before;
    if (auto cursor = http::query_param(c.query, "cursor"); cursor && !cursor->empty())
      before = parse_id(*cursor, "cursor");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto card = card_for_reading(db, ref);
                card_access(db, user.id, card, Level::view);
                return card_comments(db, card.integer("id"), limit, before);
              }));
  });

  router.add(Verb::post, "/api/cards/:id/comments", [&ctx](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    // Who may comment is checked before any file of the body is kept.
    read(ctx, [&](db::Connection& db) {
      card_access(db, user.id, require_card(db, ref), Level::comment);
      return Json();
    });
    return http::Deferred{[&ctx, user, ref](Context& later) {
      CommentForm form;
      FilesGuard guard{ctx, form};
      read_form(ctx, later, form);
      auto answer = change(ctx, later, [&](db::Connection& db, Outbox& out) {
        auto card = require_card(db, ref);
        card_access(db, user.id, card, Level::comment);
        const auto card_id = card.integer("id");
        db.exec("INSERT INTO card_comments (card_id, user_id, comment, mentions) VALUES (?, ?, ?, ?)",
                {card_id, user.id, form.text, mentions_text(db, form.mentions, card.integer("enterprise_id"))});
        const auto comment_id = db.last_insert_id();
        write_files(db, comment_id, form);
        const auto comment = comment_json(db, find_comment(db, comment_id));
        out.card_everywhere(db, card_id, "comment.created", card_payload(card, {{"comment", comment}}));
        return Json{{"message", "Comentário feito com sucesso!"},
                    {"comment", comment},
                    {"comments_count", comments_count(db, card_id)}};
      });
      guard.committed = true;
      return ok(later, answer, Status::created);
    }};
  });

  const auto update = [&ctx](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    const auto comment_id = parse_id(c.param("id"), "id");
    read(ctx, [&](db::Connection& db) {
      const auto before = find_comment(db, comment_id);
      card_access(db, user.id, require_card(db, Ref{before.integer("card_id"), {}}), Level::comment);
      if (before.integer("user_id") != user.id)
        http::fail(Status::forbidden, "Só quem escreveu o comentário pode editá-lo.");
      return Json();
    });
    return http::Deferred{[&ctx, user, comment_id](Context& later) {
      CommentForm form;
      FilesGuard guard{ctx, form};
      read_form(ctx, later, form);
      std::vector<std::string> removed;
      auto answer = change(ctx, later, [&](db::Connection& db, Outbox& out) {
        const auto before = find_comment(db, comment_id);
        auto card = require_card(db, Ref{before.integer("card_id"), {}});
        card_access(db, user.id, card, Level::comment);
        if (before.integer("user_id") != user.id)
          http::fail(Status::forbidden, "Só quem escreveu o comentário pode editá-lo.");
        db.exec(
            "UPDATE card_comments SET comment = ?, mentions = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', "
            "'now') WHERE id = ?",
            {form.text, mentions_text(db, form.mentions, card.integer("enterprise_id")), comment_id});
        removed = write_files(db, comment_id, form);
        const auto comment = comment_json(db, find_comment(db, comment_id));
        out.card_everywhere(db, card.integer("id"), "comment.updated", card_payload(card, {{"comment", comment}}));
        return Json{{"message", "Comentário atualizado com sucesso!"}, {"comment", comment}};
      });
      guard.committed = true;
      remove_files(ctx, removed);
      return ok(later, answer);
    }};
  };
  router.add(Verb::put, "/api/comments/:id", update);
  // Forms that cannot send PUT post with ?_method=PUT.
  router.add(Verb::post, "/api/comments/:id", [update](Context& c) -> http::Reply {
    if (http::query_param(c.query, "_method").value_or("") != "PUT")
      http::fail(Status::method_not_allowed, "Use PUT para editar um comentário.");
    return update(c);
  });

  router.add(Verb::get, "/api/comment-files/:uuid", [&ctx](Context& c) -> http::Reply {
    // The address is the capability: a random uuid handed only to the people who read the
    // comment (images are loaded by the page without its bearer token).
    const std::string uuid{c.param("uuid")};
    if (!crypto::is_uuid(uuid)) http::fail(Status::not_found, "Arquivo não encontrado.");
    auto row = read(ctx, [&](db::Connection& db) {
      auto found = db.query_one("SELECT name, type FROM card_comment_files WHERE uuid = ?", {uuid});
      return found ? Json{{"name", found->text("name")}, {"type", found->text("type")}} : Json();
    });
    if (row.is_null()) http::fail(Status::not_found, "Arquivo não encontrado.");
    return http::Deferred{
        [&ctx, uuid, name = row["name"].get<std::string>(), type = row["type"].get<std::string>()](Context& later) {
          std::ifstream in(files_dir(ctx) / uuid, std::ios::binary);
          if (!in) http::fail(Status::not_found, "Arquivo não encontrado.");
          std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
          const auto [served, inline_ok] = chat::served_type(type);
          http::Response res{Status::ok, later.request.version()};
          res.set(http::bhttp::field::content_type, served);
          res.set(http::bhttp::field::content_disposition, chat::content_disposition(name, inline_ok));
          res.set("X-Content-Type-Options", "nosniff");
          res.set("Content-Security-Policy", "default-src 'none'; sandbox");
          res.set(http::bhttp::field::cache_control, "private, max-age=86400");
          res.set("Cross-Origin-Resource-Policy", "cross-origin");
          res.body() = std::move(data);
          res.prepare_payload();
          return res;
        }};
  });

  router.add(Verb::delete_, "/api/comments/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto comment_id = parse_id(c.param("id"), "id");
    std::vector<std::string> removed;
    auto answer = change(ctx, c, [&](db::Connection& db, Outbox& out) {
      const auto comment = find_comment(db, comment_id);
      auto card = require_card(db, Ref{comment.integer("card_id"), {}});
      const auto access = card_access(db, user.id, card, Level::comment);
      if (comment.integer("user_id") != user.id && !access.at_least(Level::complete_access))
        http::fail(Status::forbidden, "Só quem escreveu o comentário pode apagá-lo.");
      for (const auto& file : db.query("SELECT uuid FROM card_comment_files WHERE comment_id = ?", {comment_id}))
        removed.push_back(file.text("uuid"));
      db.exec("DELETE FROM card_comments WHERE id = ?", {comment_id});
      const auto card_id = card.integer("id");
      out.card_everywhere(db, card_id, "comment.deleted", card_payload(card, {{"comment_id", comment_id}}));
      return Json{{"message", "Comentário deletado com sucesso!"},
                  {"comment_id", comment_id},
                  {"comments_count", comments_count(db, card_id)}};
    });
    remove_files(ctx, removed);
    return ok(c, answer);
  });
}

std::optional<std::uint64_t> comment_upload_limit(Verb verb, std::string_view target) {
  static const std::regex route(R"(/api/(cards/\d{1,18}/comments|comments/\d{1,18}\?_method=PUT)(&.*)?)");
  if (verb != Verb::post || target.size() > 256) return std::nullopt;
  if (!std::regex_match(target.begin(), target.end(), route)) return std::nullopt;
  return kMaxCommentFiles * kMaxCommentFileBytes + 1024 * 1024;
}

}  // namespace kvor::modules::workspace
