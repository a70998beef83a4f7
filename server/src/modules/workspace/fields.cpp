// Custom fields (inputs) and their values, labels, and assignees.
#include <set>

#include "modules/enterprises/store.hpp"
#include "modules/workspace/card_details.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

const std::set<std::string, std::less<>> kInputKinds{"text",   "number", "date",     "datetime-local",
                                                     "select", "file",   "relation", "link"};

db::Row live_card(db::Connection& db, std::int64_t id) {
  return require_card(db, Ref{id, {}});
}

/// A field (input) with the caller's level checked on its own board; 404 when the caller
/// cannot see that board at all, so that its ids reveal nothing.
db::Row field_of(db::Connection& db, std::int64_t user_id, std::int64_t input_id, Level wanted) {
  auto input = db.query_one("SELECT * FROM input_cards WHERE id = ?", {input_id});
  // A caller who cannot see the field's board at all gets the same 404 as for a missing field, so
  // its ids reveal nothing; only a caller who can see the board then meets the wanted-level check
  // in require_environment, with whatever error that raises.
  if (!input || level_in(db, user_id, input->integer("environment_id")) == Level::none)
    http::fail(Status::not_found, "Campo não encontrado.");
  require_environment(db, user_id, input->integer("environment_id"), wanted);
  return std::move(*input);
}

/// A label with the caller's level checked on its own board (404 when the board is unseen).
db::Row label_of(db::Connection& db, std::int64_t user_id, std::int64_t label_id, Level wanted) {
  auto label = db.query_one("SELECT * FROM label_cards WHERE id = ?", {label_id});
  // Same two steps as field_of: an unseen board answers exactly like a missing label, and only a
  // visible one goes on to the level check.
  if (!label || level_in(db, user_id, label->integer("environment_id")) == Level::none)
    http::fail(Status::not_found, "Etiqueta não encontrada.");
  require_environment(db, user_id, label->integer("environment_id"), wanted);
  return std::move(*label);
}

/// Whether the card shows on the environment's board (a subtask: where its nearest placed
/// ancestor does).
bool on_environment(db::Connection& db, std::int64_t card_id, std::int64_t environment_id) {
  // card_environments resolves a subtask without placements to its nearest placed ancestor's
  // boards, so a field of the parent's board counts as present on such a subtask.
  const auto places = card_environments(db, card_id);
  return std::any_of(places.begin(), places.end(), [&](const Environment& e) { return e.id == environment_id; });
}

/// The "type" of an input, lower-cased with its aliases read as their kind.
std::string input_kind(Fields& fields, bool required) {
  // Read with a 32-character cap, then lower-cased byte by byte; the cast to unsigned char keeps
  // std::tolower defined for bytes above 127.
  auto type = fields.text("type", required, 32);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  // Aliases are rewritten before the kind check, so "DateTime" or "website" pass as
  // "datetime-local" or "link" and are stored under those kinds.
  if (type == "relatition") type = "relation";
  if (type == "datetime") type = "datetime-local";
  if (type == "site" || type == "website") type = "link";
  // An empty type adds no message here; only a non-empty type outside kInputKinds does, after the
  // aliases above have been applied.
  if (!type.empty() && !kInputKinds.contains(type)) fields.add("type", "Selecione um tipo para o campo!");
  return type;
}

// Roles accepted for an assignee; the routes below accept an empty role as well, and the POST
// route stores it as null.
const std::set<std::string, std::less<>> kAssigneeRoles{"view", "comment", "edit", "edit_content"};

// Used for the text of history entries; a user id with no row yields an empty name instead of
// failing the change.
std::string user_name(db::Connection& db, std::int64_t user_id) {
  auto row = db.query_one("SELECT name FROM users WHERE id = ?", {user_id});
  return row ? row->text("name") : std::string{};
}

}  // namespace

// Each route authenticates, then parses and validates its input with Fields before any database
// work, so fields.check rejects bad input without opening a transaction; reads run inside read and
// writes inside change, whose Outbox collects events that go out only after the commit.
void register_field_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/inputs/:environmentId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("environmentId"), "environmentId");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                Json list = Json::array();
                // Ordered by sort, then by id, so fields sharing a sort value keep their creation
                // order.
                for (const auto& row : db.query("SELECT * FROM input_cards WHERE environment_id = ? ORDER BY sort, id",
                                                {access.environment.id}))
                  list.push_back(input_json(db, row));
                return Json{{"inputs", list}};
              }));
  });

  router.add(Verb::post, "/api/environment/input", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", true, 120);
    const auto type = input_kind(fields, true);
    const auto environment_id = fields.integer("environment_id");
    // sort defaults to 0 and hide to false when absent.
    const auto sort = fields.integer("sort", false).value_or(0);
    const auto hide = flag(fields, body, "hide").value_or(false);
    const auto relation = fields.integer("relation_environment_id", false);
    std::vector<std::pair<std::string, std::string>> options;
    // A select field needs between 1 and 100 options; a bare string is taken as its content, so
    // ["A", {"content": "B", "color": "red"}] gives two options, the first with whatever colour
    // colour() yields for a missing key.
    if (type == "select") {
      const auto it = body.find("options");
      if (it == body.end() || !it->is_array() || it->empty() || it->size() > 100) {
        fields.add("options", "Todas as opções precisam ter valores!");
      } else {
        for (const auto& option : *it) {
          const Json& item = option.is_string() ? Json{{"content", option}} : option;
          Fields one(item);
          auto content = one.text("content", true, 120);
          auto color = colour(one, item, "color");
          // The first bad option adds one message and stops the loop; options is then incomplete,
          // but fields.check below fails before it is used.
          if (!one.ok()) {
            fields.add("options", "Todas as opções precisam ter valores!");
            break;
          }
          options.emplace_back(content, color);
        }
      }
    }
    // A relation field must name the environment its linked cards come from.
    if (type == "relation" && !relation) fields.add("relation_environment_id", "Selecione um ambiente");
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       // Creating a field needs complete_access on the target board.
                       auto access = require_environment(db, user.id, *environment_id, Level::complete_access);
                       same_enterprise(fields, body, access);
                       // The related environment must be visible to the caller and belong to the
                       // same enterprise; a board of another enterprise gives 403 even when the
                       // caller can see it.
                       if (relation) {
                         auto other = require_environment(db, user.id, *relation);
                         if (other.environment.enterprise_id != access.environment.enterprise_id)
                           http::fail(Status::forbidden, "Acesso negado.");
                       }
                       db.exec(
                           "INSERT INTO input_cards (environment_id, enterprise_id, name, type, sort, hide, "
                           "relation_environment_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {access.environment.id, access.environment.enterprise_id, name, type, sort, hide,
                            type == "relation" ? relation : std::nullopt});
                       // Read right after the field's insert and before the option inserts, which
                       // would change the last inserted id.
                       const auto id = db.last_insert_id();
                       for (const auto& [content, color] : options)
                         db.exec("INSERT INTO option_selects (input_card_id, content, color) VALUES (?, ?, ?)",
                                 {id, content, color});
                       // Only the field's id goes on the channel.
                       out.environment_event(access.environment, "input-card.created", Json{{"input_card_id", id}});
                       // Reread through input_json so the response includes the options just
                       // inserted.
                       return input_json(db, *db.query_one("SELECT * FROM input_cards WHERE id = ?", {id}));
                     }),
              Status::created);
  });

  // Only the fields present change. A new kind drops the values and options the old kind
  // gave meaning to (select options, relation links); a new related environment drops the links.
  router.add(Verb::put, "/api/environment/input/:id", [&ctx](Context& c) {
    // Only the keys sent change; hide and sort are never touched by this route.
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    const Json body = http::json_body(c);
    Fields fields(body);
    std::optional<std::string> name, type;
    if (body.contains("name")) name = fields.text("name", true, 120);
    // A null type counts as absent, and the stored kind is kept.
    if (body.contains("type") && !body["type"].is_null()) type = input_kind(fields, true);
    // Records whether the key was sent at all: a sent value, even null, replaces the stored link,
    // while an absent key keeps it.
    const bool relation_given = body.contains("relation_environment_id");
    const auto relation = fields.integer("relation_environment_id", false);
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                // complete_access is enforced by field_of; the second require_environment call
                // only supplies the access record with its environment for the event and the
                // enterprise check.
                const auto input = field_of(db, user.id, id, Level::complete_access);
                const auto access = require_environment(db, user.id, input.integer("environment_id"));
                same_enterprise(fields, body, access);
                const auto kind = type.value_or(input.text("type"));
                // Stored as 0 when absent, so the value is never an unset optional on any path.
                std::int64_t related_id =
                    input.is_null("relation_environment_id") ? 0 : input.integer("relation_environment_id");
                // Example: stored link 5 and no key sent keeps 5; a sent null or 0 gives 0; and if
                // the kind becomes "text", the next line forces 0, so NULL is stored.
                if (relation_given) related_id = relation.value_or(0);
                if (kind != "relation") related_id = 0;
                const db::Param related_param = related_id > 0 ? db::Param(related_id) : db::Param(nullptr);
                // Switching to or staying a relation field with no related environment fails
                // validation, as does one the caller cannot see or one from another enterprise.
                if (kind == "relation") {
                  if (related_id <= 0)
                    http::fail_validation(Json{{"relation_environment_id", {"Selecione um ambiente"}}});
                  auto other = require_environment(db, user.id, related_id);
                  if (other.environment.enterprise_id != access.environment.enterprise_id)
                    http::fail(Status::forbidden, "Acesso negado.");
                }
                // Values pointing at options are deleted before the options themselves, so no
                // value is left holding an option id that is gone.
                if (kind != "select") {
                  db.exec("DELETE FROM content_inputs WHERE input_card_id = ? AND option_select_id IS NOT NULL", {id});
                  db.exec("DELETE FROM option_selects WHERE input_card_id = ?", {id});
                }
                const auto old_related =
                    input.is_null("relation_environment_id") ? 0 : input.integer("relation_environment_id");
                // Relation values go when the kind leaves "relation" or the related environment
                // changes, e.g. 5 to 7; keeping 5 keeps them.
                if (kind != "relation" || related_id != old_related)
                  db.exec("DELETE FROM content_inputs WHERE input_card_id = ? AND relation_card_id IS NOT NULL", {id});
                // An absent name writes back the stored one, so one UPDATE covers every
                // combination of sent keys.
                db.exec("UPDATE input_cards SET name = ?, type = ?, relation_environment_id = ? WHERE id = ?",
                        {name.value_or(input.text("name")), kind, related_param, id});
                out.environment_event(access.environment, "input-card.updated", Json{{"input_card_id", id}});
                // Answers with {"input": ...}, while the create route answers with the bare field.
                return Json{{"input", input_json(db, *db.query_one("SELECT * FROM input_cards WHERE id = ?", {id}))}};
              }));
  });

  // The options of a "select" input.
  router.add(Verb::post, "/api/option-select", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto content = fields.text("content", true, 120);
    const auto color = colour(fields, body, "color");
    const auto input_id = fields.integer("input_card_id");
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       const auto input = field_of(db, user.id, *input_id, Level::complete_access);
                       // Options can only be added to select fields.
                       if (input.text("type") != "select")
                         http::fail_validation(Json{{"input_card_id", {"O campo não é de seleção."}}});
                       // The count is taken before the insert: 99 existing options allow a 100th,
                       // while 100 existing reject the next, matching the cap on creation.
                       if (db.query_one("SELECT COUNT(*) AS n FROM option_selects WHERE input_card_id = ?", {*input_id})
                               ->integer("n") >= 100)
                         http::fail_validation(Json{{"content", {"O campo já tem 100 opções."}}});
                       db.exec("INSERT INTO option_selects (input_card_id, content, color) VALUES (?, ?, ?)",
                               {*input_id, content, color});
                       const auto option_id = db.last_insert_id();
                       // Only fetched to get the environment for the event; field_of has already
                       // required complete_access.
                       const auto access = require_environment(db, user.id, input.integer("environment_id"));
                       out.environment_event(access.environment, "input-card.updated",
                                             Json{{"input_card_id", *input_id}, {"option_select_id", option_id}});
                       return Json{
                           {"option_select",
                            {{"id", option_id}, {"content", content}, {"color", color}, {"input_card_id", *input_id}}}};
                     }),
              Status::created);
  });

  // Shared by PUT and DELETE; with remove set, no body is read, so the empty object marks no key
  // as present and nothing is updated or required.
  const auto option_route = [&ctx](Context& c, bool remove) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    const Json body = remove ? Json::object() : http::json_body(c);
    Fields fields(body);
    const bool has_content = body.contains("content");
    const auto content = fields.text("content", has_content, 120);
    const bool has_color = body.contains("color");
    const auto color = colour(fields, body, "color");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto option = db.query_one("SELECT * FROM option_selects WHERE id = ?", {id});
                if (!option) http::fail(Status::not_found, "Opção não encontrada.");
                const auto input_id = option->integer("input_card_id");
                auto input = db.query_one("SELECT environment_id FROM input_cards WHERE id = ?", {input_id});
                // An option on a board the caller cannot see answers like a missing option; a
                // visible board then needs complete_access.
                if (!sees_environment(db, user.id, input->integer("environment_id")))
                  http::fail(Status::not_found, "Opção não encontrada.");
                const auto access =
                    require_environment(db, user.id, input->integer("environment_id"), Level::complete_access);
                // The cards showing this option change with it.
                std::vector<std::int64_t> cards;
                // The affected cards are collected before any change, because deleting the option
                // also deletes the content_inputs rows that would find them.
                for (const auto& row :
                     db.query("SELECT card_id FROM content_inputs WHERE option_select_id = ? ORDER BY card_id", {id}))
                  cards.push_back(row.integer("card_id"));
                // Values using the option are deleted first, then the option itself.
                if (remove) {
                  db.exec("DELETE FROM content_inputs WHERE option_select_id = ?", {id});
                  db.exec("DELETE FROM option_selects WHERE id = ?", {id});
                } else {
                  // Each key updates only when it was sent, so a PUT with just color keeps the
                  // content.
                  if (has_content) db.exec("UPDATE option_selects SET content = ? WHERE id = ?", {content, id});
                  if (has_color) db.exec("UPDATE option_selects SET color = ? WHERE id = ?", {color, id});
                }
                out.environment_event(access.environment, "input-card.updated",
                                      Json{{"input_card_id", input_id}, {"option_select_id", id}});
                std::vector<Json> updates;
                // Each update carries only card_id and the refreshed inputs; batch_updated sends
                // private cards' updates to their allowed people instead of the shared channel.
                for (const auto& card : cards_json(db, cards, user.id))
                  updates.push_back(Json{{"card_id", card["id"]}, {"inputs", card["inputs"]}});
                out.batch_updated(db, access.environment, updates);
                // The delete answers with the removed id; the update rereads the row so both
                // possibly changed columns come back current.
                if (remove) return Json{{"success", true}, {"id", id}};
                auto fresh = db.query_one("SELECT * FROM option_selects WHERE id = ?", {id});
                return Json{{"option_select",
                             {{"id", id},
                              {"content", fresh->text("content")},
                              {"color", fresh->text("color")},
                              {"input_card_id", input_id}}}};
              }));
  };
  // Both routes copy option_route, which itself holds ctx by reference, so ctx must outlive the
  // router like every other route here.
  router.add(Verb::put, "/api/option-select/:id", [option_route](Context& c) { return option_route(c, false); });
  router.add(Verb::delete_, "/api/option-select/:id", [option_route](Context& c) { return option_route(c, true); });

  router.add(Verb::delete_, "/api/environment/input/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                // Deleting a field needs complete_access on its board, as creating and editing do.
                const auto input = field_of(db, user.id, id, Level::complete_access);
                auto access = require_environment(db, user.id, input.integer("environment_id"));
                db.exec("DELETE FROM input_cards WHERE id = ?", {id});
                out.environment_event(access.environment, "input-card.deleted", Json{{"input_card_id", id}});
                return Json{{"success", true}};
              }));
  });

  router.add(Verb::put, "/api/inputs/add-content", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto card_id = fields.integer("card_id");
    const auto input_id = fields.integer("input_card_id");
    // Content is optional, capped at 5000 characters; with no option and no related card either,
    // the request clears the card's value for this field.
    const auto content = fields.text("content", false, 5000);
    const auto option_id = fields.integer("option_select_id", false);
    const auto relation_id = fields.integer("relation_card_id", false);
    fields.check();
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          auto card = live_card(db, *card_id);
          card_access(db, user.id, card, Level::edit);
          // The field belongs to one board: the caller must edit there, and the card must be on it.
          const auto input = field_of(db, user.id, *input_id, Level::edit);
          const auto field_environment = input.integer("environment_id");
          if (!on_environment(db, *card_id, field_environment))
            http::fail_validation(Json{{"input_card_id", {"O campo é de outro ambiente."}}});
          // The option must exist on a board the caller sees, else 404, and must belong to this
          // very field.
          if (option_id) {
            auto option = db.query_one(
                "SELECT o.input_card_id, i.environment_id FROM option_selects o JOIN input_cards i ON i.id = "
                "o.input_card_id WHERE o.id = ?",
                {*option_id});
            if (!option || !sees_environment(db, user.id, option->integer("environment_id")))
              http::fail(Status::not_found, "Opção não encontrada.");
            if (option->integer("input_card_id") != *input_id)
              http::fail_validation(Json{{"option_select_id", {"A opção é de outro campo."}}});
          }
          // A related card from another enterprise answers 404 like a missing one; the caller must
          // be able to view it, and when the field names a related environment, the card must show
          // on that board.
          if (relation_id) {
            auto related = live_card(db, *relation_id);
            if (related.integer("enterprise_id") != card.integer("enterprise_id"))
              http::fail(Status::not_found, "Tarefa não encontrada.");
            card_access(db, user.id, related, Level::view);
            if (!input.is_null("relation_environment_id") &&
                !on_environment(db, *relation_id, input.integer("relation_environment_id")))
              http::fail_validation(Json{{"relation_card_id", {"A tarefa não é do ambiente da relação."}}});
          }
          // The value as a person reads it, for history: the option's text first, then the related
          // card's title, then raw content; null when the card has no value or all three are null.
          const auto shown = [&]() -> Json {
            auto row = db.query_one(
                "SELECT v.content, o.content AS option_content, rc.title AS relation_title FROM content_inputs v "
                "LEFT JOIN option_selects o ON o.id = v.option_select_id LEFT JOIN cards rc ON rc.id = "
                "v.relation_card_id WHERE v.card_id = ? AND v.input_card_id = ?",
                {*card_id, *input_id});
            if (!row) return nullptr;
            for (const auto* column : {"option_content", "relation_title", "content"})
              if (!row->is_null(column)) return row->text(column);
            return nullptr;
          };
          // Taken before the write so it can be compared with the value afterwards.
          const Json before = shown();
          // All three inputs empty means removing the value rather than storing an empty one.
          if (content.empty() && !option_id && !relation_id) {
            db.exec("DELETE FROM content_inputs WHERE card_id = ? AND input_card_id = ?", {*card_id, *input_id});
          } else {
            // One value per card and field: the upsert overwrites all three columns, so sending
            // only an option stores it with the content sent and no related card.
            db.exec(
                "INSERT INTO content_inputs (card_id, input_card_id, content, option_select_id, relation_card_id) "
                "VALUES (?, ?, ?, ?, ?) ON CONFLICT (card_id, input_card_id) DO UPDATE SET content = "
                "excluded.content, option_select_id = excluded.option_select_id, relation_card_id = "
                "excluded.relation_card_id",
                {*card_id, *input_id, content, option_id, relation_id});
          }
          // SQLite's 'now' is UTC, so updated_at is a UTC timestamp in this fixed format.
          db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {*card_id});
          // card.updated goes out on every call, while history below is only written when the
          // readable value differs; setting the same option twice gives two updates and one
          // history entry.
          out.card_updated(db, *card_id, user.id);
          if (const Json after = shown(); after != before) {
            auto entry = append_history(db, *card_id, user.id, "field_changed", "custom_input", before, after);
            // The field's name is set both on the entry and in its params.
            entry["field_label"] = input.text("name");
            entry["params"]["field_label"] = input.text("name");
            out.history_appended(db, *card_id, entry);
          }
          return Json{{"card", card_json(db, *card_id, user.id)}};
        }));
  });

  router.add(Verb::get, "/api/labels-card/:environmentId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("environmentId"), "environmentId");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                Json list = Json::array();
                for (const auto& row : db.query("SELECT * FROM label_cards WHERE environment_id = ? ORDER BY sort, id",
                                                {access.environment.id}))
                  list.push_back(label_json(row));
                return Json{{"labels", list}};
              }));
  });

  router.add(Verb::post, "/api/label-card", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", true, 60);
    const auto color = colour(fields, body, "color");
    const auto environment_id = fields.integer("environment_id");
    const auto sort = fields.integer("sort", false).value_or(0);
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox&) {
                       // Creating a label needs only edit level, lower than the complete_access
                       // fields require.
                       auto access = require_environment(db, user.id, *environment_id, Level::edit);
                       db.exec("INSERT INTO label_cards (environment_id, name, color, sort) VALUES (?, ?, ?, ?)",
                               {access.environment.id, name, color, sort});
                       return Json{{"label", label_json(*db.query_one("SELECT * FROM label_cards WHERE id = ?",
                                                                      {db.last_insert_id()}))}};
                     }),
              Status::created);
  });

  router.add(Verb::post, "/api/label-card-active", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto label_id = fields.integer("label_card_id");
    const auto card_id = fields.integer("card_id");
    // A request without active adds the label.
    const auto active = flag(fields, body, "active").value_or(true);
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = live_card(db, *card_id);
                card_access(db, user.id, card, Level::edit);
                auto label = label_of(db, user.id, *label_id, Level::edit);
                // The label must belong to an environment holding the card.
                if (!pivot_of(db, *card_id, label.integer("environment_id")))
                  http::fail_validation(Json{{"label_card_id", {"Etiqueta de outro ambiente."}}});
                // Holds the rows affected: 0 when the label was already on, or already off, so
                // history is only written for a real change while card.updated is still sent.
                const auto changed =
                    active ? db.exec("INSERT OR IGNORE INTO label_card_active (label_card_id, card_id) VALUES (?, ?)",
                                     {*label_id, *card_id})
                           : db.exec("DELETE FROM label_card_active WHERE label_card_id = ? AND card_id = ?",
                                     {*label_id, *card_id});
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {*card_id});
                out.card_updated(db, *card_id, user.id);
                if (changed > 0)
                  out.history_appended(
                      db, *card_id,
                      active ? append_history(db, *card_id, user.id, "add", "label", nullptr, label.text("name"))
                             : append_history(db, *card_id, user.id, "remove", "label", label.text("name"), nullptr));
                // Read after the change: the link when the label is now on, null when it is off.
                auto link = db.query_one("SELECT id FROM label_card_active WHERE label_card_id = ? AND card_id = ?",
                                         {*label_id, *card_id});
                return Json{{"label_card_active", link ? Json{{"id", link->integer("id")},
                                                              {"label_card_id", *label_id},
                                                              {"card_id", *card_id},
                                                              {"label_card", label_json(label)}}
                                                       : Json(nullptr)},
                            {"card", card_json(db, *card_id, user.id)}};
              }));
  });

  router.add(Verb::delete_, "/api/label-card-active/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto link = db.query_one("SELECT * FROM label_card_active WHERE id = ?", {id});
                // The link is looked up by its own id; the card then needs edit level and the
                // label's board needs edit level too.
                if (!link) http::fail(Status::not_found, "Etiqueta não encontrada.");
                auto card = live_card(db, link->integer("card_id"));
                card_access(db, user.id, card, Level::edit);
                const auto label = label_of(db, user.id, link->integer("label_card_id"), Level::edit);
                db.exec("DELETE FROM label_card_active WHERE id = ?", {id});
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
                        {card.integer("id")});
                out.card_updated(db, card.integer("id"), user.id);
                // History is always appended here, since the link row was found before its delete.
                out.history_appended(
                    db, card.integer("id"),
                    append_history(db, card.integer("id"), user.id, "remove", "label", label.text("name"), nullptr));
                return Json{{"success", true}};
              }));
  });

  router.add(Verb::post, "/api/responsablecard", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto assignee = fields.integer("user_id");
    const auto card_id = fields.integer("card_id");
    // The role is optional; empty is stored as null and any other value must be one of
    // kAssigneeRoles.
    const auto role = fields.text("role", false, 32);
    if (!role.empty() && !kAssigneeRoles.contains(role)) fields.add("role", "Use view, comment, edit ou edit_content.");
    fields.check();
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          auto card = live_card(db, *card_id);
          card_access(db, user.id, card, Level::edit);
          // The assignee must hold a role in the card's enterprise.
          if (!enterprises::role_in(db, *assignee, card.integer("enterprise_id")))
            http::fail_validation(Json{{"user_id", {"Responsável fora da empresa."}}});
          const auto before =
              db.query_one("SELECT role FROM responsables WHERE card_id = ? AND user_id = ?", {*card_id, *assignee});
          // The limit is only checked for a new assignee, with the current count and one being
          // added; changing an existing assignee's role skips it.
          if (!before)
            check_assignee_limit(
                db, card.integer("enterprise_id"),
                db.query_one("SELECT COUNT(*) AS n FROM responsables WHERE card_id = ?", {*card_id})->integer("n"), 1);
          const auto task = private_task(db, *card_id);
          // Whether the new assignee could already see this card (for a private card).
          bool saw = card.integer("private") == 0 || *assignee == card.integer("user_id") || before.has_value();
          // For a private task, its own level_of decides and replaces the value above.
          if (task) {
            saw = task->level_of(*assignee) != Level::none;
          } else if (!saw) {
            // Otherwise an enterprise owner, admin or manager, or anyone with complete_access on a
            // board holding the card, already saw it.
            const auto their_role = enterprises::role_in(db, *assignee, card.integer("enterprise_id")).value_or("");
            saw = their_role == "owner" || their_role == "admin" || their_role == "manager";
            for (const auto& pivot : db.query("SELECT environment_id FROM card_pivots WHERE card_id = ?", {*card_id}))
              saw = saw || level_in(db, *assignee, pivot.integer("environment_id")) >= Level::complete_access;
          }
          db.exec(
              "INSERT INTO responsables (card_id, user_id, role) VALUES (?, ?, ?) ON CONFLICT (card_id, "
              "user_id) DO UPDATE SET role = excluded.role",
              {*card_id, *assignee, role.empty() ? std::optional<std::string>{} : std::optional{role}});
          db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {*card_id});
          out.card_updated(db, *card_id, user.id);
          // Only someone who could not see the card before gets card.created on their own channel;
          // on a public card saw is always true.
          if (!saw) out.private_card_reach(db, *card_id, *assignee, true, user.id);
          if (!before)
            out.history_appended(
                db, *card_id,
                append_history(db, *card_id, user.id, "add", "responsible", nullptr, user_name(db, *assignee)));
          // Example: a stored null role and a sent "edit" on a private card give role_updated; a
          // brand-new assignee gets none, since before is empty.
          const Json now = role.empty() ? Json(nullptr) : Json(role);
          const Json was =
              before ? (before->is_null("role") ? Json(nullptr) : Json(before->text("role"))) : Json(nullptr);
          if (card.integer("private") != 0 && before && was != now) out.role_updated(db, *card_id, *assignee, now);
          return Json{{"card", card_json(db, *card_id, user.id)}};
        }));
  });

  // An assignee's role on a private card: what they may do with it ("view", "comment", "edit").
  router.add(Verb::patch, "/api/responsablecard/:cardId/user/:userId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto card_id = parse_id(c.param("cardId"), "cardId");
    const auto assignee = parse_id(c.param("userId"), "userId");
    const Json body = http::json_body(c);
    Fields fields(body);
    // Unlike the POST route, the role is required here.
    const auto role = fields.text("role", true, 32);
    if (!role.empty() && !kAssigneeRoles.contains(role)) fields.add("role", "Use view, comment, edit ou edit_content.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = live_card(db, card_id);
                card_access(db, user.id, card, Level::edit);
                // No matching assignee row gives 404. SQLite counts a matched row as changed even
                // when the role was already the same, so role_updated is sent in that case too.
                if (db.exec("UPDATE responsables SET role = ? WHERE card_id = ? AND user_id = ?",
                            {role, card_id, assignee}) == 0)
                  http::fail(Status::not_found, "Responsável não encontrado.");
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {card_id});
                out.role_updated(db, card_id, assignee, role);
                return Json{{"card", card_json(db, card_id, user.id)}};
              }));
  });

  router.add(Verb::delete_, "/api/responsablecard/:cardId/user/:userId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto card_id = parse_id(c.param("cardId"), "cardId");
    const auto assignee = parse_id(c.param("userId"), "userId");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = live_card(db, card_id);
                card_access(db, user.id, card, Level::edit);
                // Deleting an absent assignee is not an error: no reach event and no history, but
                // the card is still touched and card.updated still goes out.
                const bool removed =
                    db.exec("DELETE FROM responsables WHERE card_id = ? AND user_id = ?", {card_id, assignee}) > 0;
                // Only a private card's removal tells the person it left their view.
                if (removed && card.integer("private") != 0)
                  out.private_card_reach(db, card_id, assignee, false, user.id);
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {card_id});
                out.card_updated(db, card_id, user.id);
                if (removed)
                  out.history_appended(
                      db, card_id,
                      append_history(db, card_id, user.id, "remove", "responsible", user_name(db, assignee), nullptr));
                return Json{{"card", card_json(db, card_id, user.id)}};
              }));
  });
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  // Counts only cards whose deleted_at is NULL, on a connection supplied by whoever reads the
  // metric.
  ctx.metrics.card_count = [](db::Connection& db) {
    return db.query_one("SELECT COUNT(*) AS n FROM cards WHERE deleted_at IS NULL")->integer("n");
  };
  register_environment_routes(router, ctx);
  register_pipeline_routes(router, ctx);
  register_move_routes(router, ctx);
  register_placement_routes(router, ctx);
  register_permission_routes(router, ctx);
  register_card_detail_routes(router, ctx);  // literal /card/... paths ahead of /card/:id
  register_card_model_routes(router, ctx);
  register_comment_routes(router, ctx);
  register_card_routes(router, ctx);
  register_field_routes(router, ctx);
  register_registration_routes(router, ctx);
  register_environment_edit_routes(router, ctx);
  register_search_routes(router, ctx);
}

}  // namespace kvor::modules::workspace
