/*
 * Serves the signed-in user's theme and language, both stored on the users row, and a layout
 * preferences map stored as JSON text for each member of each enterprise. Every route calls
 * auth::require_user first. The POST routes validate with Fields, update the row, then call
 * announce so the user's other windows on private-user.<id> get the new value. The enterprise
 * routes find the enterprise with enterprise_uuid and check membership inside the same database
 * call. The PUT route also runs check_preferences before an upsert keyed on user and enterprise.
 */
#include "modules/preferences/preferences.hpp"

#include <algorithm>
#include <cctype>

#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::preferences {

using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// Converts through unsigned char because passing a negative char to std::tolower is undefined
// behaviour. This is what makes "EN-us" and "en-us" compare the same in stored_language.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Section names are short identifiers and every value is a short text, so the map stays a
// small, predictable record however a client fills it.
bool valid_section_name(std::string_view name) {
  // Accepts 1 to 64 characters, each a letter, digit, underscore or hyphen. "bad name!" fails on
  // the space and the exclamation mark.
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

// Returns the first problem as a message for the user, or nullopt when the map may be stored.
// Shape and section count are checked first, then each section and key, and the serialised size
// last. So a map whose every part is valid can still be refused for its total bytes.
std::optional<std::string> check_preferences(const Json& map) {
  if (!map.is_object()) return "As preferências devem ser um objeto.";
  if (map.size() > 64) return "Preferências demais.";
  for (const auto& [section, value] : map.items()) {
    // The name has already failed validation and may be very long, so substr keeps the echoed
    // message to 64 characters.
    if (!valid_section_name(section)) return "Seção inválida: " + section.substr(0, 64);
    if (!value.is_object()) return "A seção " + section + " deve ser um objeto.";
    for (const auto& [key, v] : value.items()) {
      if (!valid_section_name(key)) return "Chave inválida em " + section + ".";
      // Only scalars are allowed under a key, so a nested object or array is refused here.
      if (!(v.is_string() || v.is_boolean() || v.is_number() || v.is_null()))
        return "Valor inválido em " + section + "." + key + ".";
      // The 255 limit counts bytes of the stored string; a string of exactly 255 characters is
      // still accepted.
      if (v.is_string() && v.get_ref<const std::string&>().size() > 255)
        return "Valor longo demais em " + section + "." + key + ".";
    }
  }
  // Worked example: 10 sections of 10 values of 200 characters pass every check above. They
  // serialise to more than 20,000 bytes, which is over the limit of 16 * 1024 = 16,384 bytes.
  if (http::dump_client_value(map, "preferences").size() > kMaxEnterprisePreferencesBytes) return "Preferências grandes demais.";
  return std::nullopt;
}

// The enterprise a preferences request is about: the X-Enterprise-Id header (the client's
// current enterprise), else the enterprise_uuid query parameter. Membership is checked by
// the caller.
std::string enterprise_uuid(const Context& c) {
  // The header wins when both are given; an empty header counts as absent.
  auto uuid = http::header(c.request, "X-Enterprise-Id");
  if (uuid.empty()) uuid = http::query_param(c.query, "enterprise_uuid").value_or("");
  // With neither a header nor a query parameter, the request ends with 422 before the database is
  // touched, as the member-only test checks.
  if (uuid.empty()) http::fail(Status::unprocessable_entity, "Informe a empresa.");
  return uuid;
}

void announce(app::ServerContext& ctx, const Context& c, std::int64_t user_id, std::string_view type,
              const std::string& value) {
  // Sends only on the acting user's own channel. Passing the request's sender socket leaves out
  // the window that made the change, while the user's other windows still receive it.
  ctx.push.broadcast({"private-user." + std::to_string(user_id)}, "user.preference.updated",
                     Json{{"type", type}, {"value", value}}, c.sender_socket());
}

}  // namespace

// The match is exact and case-sensitive, so "Dark" is refused.
std::optional<std::string> valid_theme(std::string_view value) {
  if (value == "light" || value == "dark" || value == "system") return std::string(value);
  return std::nullopt;
}

std::optional<std::string> stored_language(std::string_view value) {
  std::string v = lower(value);
  // This runs after lower-casing, so "pt_BR", "PT-br" and "pt-br" all become "pt-br" before the
  // comparisons.
  std::replace(v.begin(), v.end(), '_', '-');
  if (v == "pt" || v == "pt-br") return "pt_BR";
  // Any spelling starting with "en-" and at most 8 characters long becomes "en". For example,
  // "en_GB" becomes "en-gb" (5 characters) and is accepted. "english" has no hyphen after "en" and
  // is refused, and "pt-pt" matches neither branch.
  if (v == "en" || v.rfind("en-", 0) == 0) return v.size() <= 8 ? std::optional<std::string>("en") : std::nullopt;
  return std::nullopt;
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/user-theme", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    auto theme = ctx.db.with([&](db::Connection& db) {
      return db.query_one("SELECT desktop_theme FROM users WHERE id = ?", {user.id})->text("desktop_theme");
    });
    return http::json_response(c.request, Status::ok, Json{{"desktop_theme", theme}});
  });

  router.add(Verb::post, "/api/user-theme", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto raw = fields.text("theme", true, 16);
    const auto theme = valid_theme(raw);
    // The tests show that "blue" or a number ends in 422 with an error under theme. So once
    // fields.check() passes, theme holds a value that valid_theme accepted, and the dereferences
    // below rely on that.
    if (!fields.has("theme") && !theme) fields.add("theme", "Tema inválido: use light, dark ou system.");
    fields.check();
    // updated_at is written by SQLite's strftime with 'now', which gives UTC text such as
    // 2000-01-31 13:05:00.
    ctx.db.with([&](db::Connection& db) {
      db.exec("UPDATE users SET desktop_theme = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
              {*theme, user.id});
    });
    // Broadcast only after the update's db.with call has returned.
    announce(ctx, c, user.id, "theme", *theme);
    return http::json_response(c.request, Status::ok, Json{{"success", true}, {"desktop_theme", *theme}});
  });

  router.add(Verb::get, "/api/user-language", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    auto language = ctx.db.with([&](db::Connection& db) {
      return db.query_one("SELECT language FROM users WHERE id = ?", {user.id})->text("language");
    });
    return http::json_response(c.request, Status::ok, Json{{"language", language}});
  });

  router.add(Verb::post, "/api/user-language", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto raw = fields.text("language", true, 16);
    const auto language = stored_language(raw);
    // Same pattern as the theme route: a spelling that stored_language rejects ends in 422 under
    // language, so language is set once fields.check() passes.
    if (!fields.has("language") && !language) fields.add("language", "Idioma inválido: use pt-BR ou en.");
    fields.check();
    ctx.db.with([&](db::Connection& db) {
      db.exec("UPDATE users SET language = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
              {*language, user.id});
    });
    announce(ctx, c, user.id, "language", *language);
    return http::json_response(c.request, Status::ok, Json{{"success", true}, {"language", *language}});
  });

  router.add(Verb::get, "/api/enterprise/preferences", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto uuid = enterprise_uuid(c);
    auto stored = ctx.db.with([&](db::Connection& db) {
      // The membership check and the read run in one db.with call. The row is looked up by the
      // numeric enterprise id taken from the membership, not by the uuid.
      const auto membership = enterprises::require_member(db, user.id, uuid);
      auto row = db.query_one("SELECT data FROM enterprise_preferences WHERE user_id = ? AND enterprise_id = ?",
                              {user.id, membership.enterprise_id()});
      // With no saved row yet, the route returns an empty object, which is what a new member sees.
      if (!row) return Json::object();
      auto read = http::read_json(row->text("data"));
      // Stored text that fails to parse or is not an object also comes back as {}, so the client
      // always receives an object under data.
      return read.ok() && read.value.is_object() ? std::move(read.value) : Json::object();
    });
    return http::json_response(c.request, Status::ok, Json{{"data", stored}});
  });

  router.add(Verb::put, "/api/enterprise/preferences", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto uuid = enterprise_uuid(c);
    const Json body = http::json_body(c);
    // The whole map, either as the body itself or under "preferences".
    const Json& map = body.is_object() && body.contains("preferences") ? body["preferences"] : body;
    // Validation runs before the database is used, and the error is keyed under preferences as the
    // tests expect.
    if (auto error = check_preferences(map))
      http::fail_validation(Json{{"preferences", Json::array({*error})}}, *error);
    ctx.db.with([&](db::Connection& db) {
      const auto membership = enterprises::require_member(db, user.id, uuid);
      // The upsert keeps one row per user and enterprise. A second PUT replaces the whole map
      // rather than merging sections into it.
      db.exec(
          "INSERT INTO enterprise_preferences (user_id, enterprise_id, data, updated_at) VALUES (?, ?, ?, "
          "strftime('%Y-%m-%d %H:%M:%S', 'now')) ON CONFLICT (user_id, enterprise_id) DO UPDATE SET data = "
          "excluded.data, updated_at = excluded.updated_at",
          {user.id, membership.enterprise_id(), http::dump_client_value(map, "preferences")});
    });
    // Echoes the map exactly as accepted, not as read back from the database.
    return http::json_response(c.request, Status::ok, Json{{"success", true}, {"data", map}});
  });
}

}  // namespace kvor::modules::preferences
