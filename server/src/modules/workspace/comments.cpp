// Comments on a task. Whoever sees the task reads them; whoever may comment on it (on its own
// board, or by their role on a private task) writes them; a comment is edited by its author
// and deleted by its author or by someone with complete access to the board. Every change is
// told on the task's channels in commit order: comment.created, comment.updated and
// comment.deleted, each with the card's id.
#include <algorithm>
#include <limits>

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

/// A comment as the client reads it, with its author.
Json comment_json(const db::Row& row) {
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
              {"attachments", Json::array()},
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

/// What a comment write carries: its text and the people it mentions.
struct CommentForm {
  std::string text;
  std::vector<std::int64_t> mentions;
};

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

/// Reads a multipart form (comment, mentions[], attachments[]) or a JSON body
/// ({comment, mentions}). The text is trimmed and must hold something.
CommentForm read_form(const Context& c) {
  CommentForm form;
  const auto content_type = http::header(c.request, "Content-Type");
  if (auto boundary = chat::boundary_of(content_type)) {
    auto parts = chat::parse_multipart(c.request.body(), *boundary);
    if (!parts) http::fail(Status::bad_request, "Formulário inválido.");
    for (const auto& part : *parts) {
      if (part.name == "comment") {
        form.text = std::string{part.data};
      } else if (part.name == "mentions[]" || part.name == "mentions") {
        auto value = http::read_json(part.data);
        add_mention(form, value.ok() ? value.value : Json(std::string{part.data}));
      } else if (part.name == "attachments[]" || part.name == "attachments") {
        http::fail_validation(Json{{"attachments", {"Anexos em comentários ainda não são aceitos."}}});
      }
      // name_user and delete_attachments[] name nothing this server keeps.
    }
  } else {
    const Json body = http::json_body(c);
    if (auto it = body.find("comment"); it != body.end() && it->is_string()) form.text = it->get<std::string>();
    if (auto it = body.find("mentions"); it != body.end() && !it->is_null()) {
      if (!it->is_array()) http::fail_validation(Json{{"mentions", {"Informe uma lista de pessoas."}}});
      for (const auto& value : *it) add_mention(form, value);
    }
  }
  const auto first = form.text.find_first_not_of(" \t\r\n");
  form.text =
      first == std::string::npos ? "" : form.text.substr(first, form.text.find_last_not_of(" \t\r\n") - first + 1);
  if (form.text.empty()) http::fail_validation(Json{{"comment", {"Escreva um comentário."}}});
  if (!chat::valid_utf8(form.text)) http::fail_validation(Json{{"comment", {"Texto inválido."}}});
  if (chat::code_points(form.text) > kMaxCommentChars)
    http::fail_validation(Json{{"comment", {"O comentário pode ter no máximo 10000 caracteres."}}});
  return form;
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
    data.insert(data.begin(), comment_json(rows[i]));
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

  router.add(Verb::post, "/api/cards/:id/comments", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    const auto form = read_form(c);
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       auto card = require_card(db, ref);
                       card_access(db, user.id, card, Level::comment);
                       const auto card_id = card.integer("id");
                       db.exec("INSERT INTO card_comments (card_id, user_id, comment, mentions) VALUES (?, ?, ?, ?)",
                               {card_id, user.id, form.text,
                                mentions_text(db, form.mentions, card.integer("enterprise_id"))});
                       const auto comment = comment_json(find_comment(db, db.last_insert_id()));
                       out.card_everywhere(db, card_id, "comment.created", card_payload(card, {{"comment", comment}}));
                       return Json{{"message", "Comentário feito com sucesso!"},
                                   {"comment", comment},
                                   {"comments_count", comments_count(db, card_id)}};
                     }),
              Status::created);
  });

  const auto update = [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto comment_id = parse_id(c.param("id"), "id");
    const auto form = read_form(c);
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          const auto before = find_comment(db, comment_id);
          auto card = require_card(db, Ref{before.integer("card_id"), {}});
          card_access(db, user.id, card, Level::comment);
          if (before.integer("user_id") != user.id)
            http::fail(Status::forbidden, "Só quem escreveu o comentário pode editá-lo.");
          db.exec(
              "UPDATE card_comments SET comment = ?, mentions = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', "
              "'now') WHERE id = ?",
              {form.text, mentions_text(db, form.mentions, card.integer("enterprise_id")), comment_id});
          const auto comment = comment_json(find_comment(db, comment_id));
          out.card_everywhere(db, card.integer("id"), "comment.updated", card_payload(card, {{"comment", comment}}));
          return Json{{"message", "Comentário atualizado com sucesso!"}, {"comment", comment}};
        }));
  };
  router.add(Verb::put, "/api/comments/:id", update);
  // Forms that cannot send PUT post with ?_method=PUT.
  router.add(Verb::post, "/api/comments/:id", [update](Context& c) {
    if (http::query_param(c.query, "_method").value_or("") != "PUT")
      http::fail(Status::method_not_allowed, "Use PUT para editar um comentário.");
    return update(c);
  });

  router.add(Verb::delete_, "/api/comments/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto comment_id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                const auto comment = find_comment(db, comment_id);
                auto card = require_card(db, Ref{comment.integer("card_id"), {}});
                const auto access = card_access(db, user.id, card, Level::comment);
                if (comment.integer("user_id") != user.id && !access.at_least(Level::complete_access))
                  http::fail(Status::forbidden, "Só quem escreveu o comentário pode apagá-lo.");
                db.exec("DELETE FROM card_comments WHERE id = ?", {comment_id});
                const auto card_id = card.integer("id");
                out.card_everywhere(db, card_id, "comment.deleted", card_payload(card, {{"comment_id", comment_id}}));
                return Json{{"message", "Comentário deletado com sucesso!"},
                            {"comment_id", comment_id},
                            {"comments_count", comments_count(db, card_id)}};
              }));
  });
}

}  // namespace kvor::modules::workspace
