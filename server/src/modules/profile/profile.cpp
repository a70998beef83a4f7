#include "modules/profile/profile.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::profile {

using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";

std::string now_text() {
  return auth::utc_time();
}

}  // namespace

bool known_time_zone(std::string_view zone) {
  if (zone.empty() || zone.size() > 64) return false;
  if (zone == "UTC") return true;
  int slashes = 0;
  bool segment_start = true;
  for (const char ch : zone) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '/') {
      if (segment_start || ++slashes > 2) return false;
      segment_start = true;
      continue;
    }
    // a segment starts with a letter: no "..", no hidden files, no absolute paths
    if (segment_start && !std::isalpha(c)) return false;
    if (!std::isalnum(c) && ch != '_' && ch != '-' && ch != '+') return false;
    segment_start = false;
  }
  if (segment_start) return false;
  // A zone file of the database starts with the "TZif" magic; the folder also holds
  // tables (zone.tab, iso3166.tab) that are not zones.
  std::ifstream file(std::string{kZoneDirectory} + std::string{zone}, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

bool hex_colour(std::string_view colour) {
  if (colour.size() != 4 && colour.size() != 7) return false;
  if (colour.front() != '#') return false;
  return std::all_of(colour.begin() + 1, colour.end(), [](unsigned char c) { return std::isxdigit(c); });
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  // Only the caller's own record; the e-mail and phone change through their own proofs.
  router.add(Verb::put, "/api/user/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    if (c.param("id") != std::to_string(user.id)) http::fail(Status::forbidden, "Acesso negado.");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", true, 255);
    const auto first_name = fields.text("first_name", false, 100);
    const auto last_name = fields.text("last_name", false, 100);
    const auto about = fields.text("about", false, 2000);
    const auto url = fields.text("url", false, 2048);
    const auto company = fields.text("company", false, 255);
    const bool zone_given = body.contains("timezone") && !body["timezone"].is_null();
    const auto timezone = fields.text("timezone", false, 64);
    if (zone_given && !fields.has("timezone") && !known_time_zone(timezone))
      fields.add("timezone", "Fuso horário desconhecido.");
    fields.check();
    auto row = ctx.db.with([&](db::Connection& db) {
      auto optional = [](const std::string& value) -> std::optional<std::string> {
        if (value.empty()) return std::nullopt;
        return value;
      };
      db.exec(
          "UPDATE users SET name = ?, first_name = ?, last_name = ?, about = ?, url = ?, company = ?, "
          "timezone = CASE WHEN ? THEN ? ELSE timezone END, updated_at = ? WHERE id = ?",
          {name, optional(first_name), optional(last_name), optional(about), optional(url), optional(company),
           static_cast<std::int64_t>(zone_given), timezone, now_text(), user.id});
      return *auth::find_user(db, user.id);
    });
    return http::json_response(c.request, Status::ok,
                               Json{{"message", "Perfil atualizado."}, {"user", auth::user_json(row)}});
  });

  // The avatar colour in one enterprise the caller belongs to.
  router.add(Verb::put, "/api/user-icon-color/:enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto colour = fields.text("color", true, 7);
    if (!fields.has("color") && !hex_colour(colour)) fields.add("color", "Cor inválida.");
    fields.check();
    std::int64_t enterprise_id = 0;
    const auto param = c.param("enterprise");
    if (param.empty() || param.size() > 18 || !std::all_of(param.begin(), param.end(), ::isdigit))
      http::fail(Status::not_found, "Empresa não encontrada.");
    enterprise_id = std::stoll(std::string{param});
    ctx.db.with([&](db::Connection& db) {
      if (!enterprises::role_in(db, user.id, enterprise_id)) http::fail(Status::forbidden, "Acesso negado.");
      db.exec(
          "INSERT INTO user_icon_colors (user_id, enterprise_id, color) VALUES (?, ?, ?) "
          "ON CONFLICT (user_id, enterprise_id) DO UPDATE SET color = excluded.color",
          {user.id, enterprise_id, colour});
    });
    return http::json_response(c.request, Status::ok, Json{{"color_icon_enterprise", {{"color", colour}}}});
  });

  router.add(Verb::get, "/api/user-icon-color/:enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto param = c.param("enterprise");
    if (param.empty() || param.size() > 18 || !std::all_of(param.begin(), param.end(), ::isdigit))
      http::fail(Status::not_found, "Empresa não encontrada.");
    const std::int64_t enterprise_id = std::stoll(std::string{param});
    auto colour = ctx.db.with([&](db::Connection& db) -> Json {
      if (!enterprises::role_in(db, user.id, enterprise_id)) http::fail(Status::forbidden, "Acesso negado.");
      auto row = db.query_one("SELECT color FROM user_icon_colors WHERE user_id = ? AND enterprise_id = ?",
                              {user.id, enterprise_id});
      return row ? Json(row->text("color")) : Json(nullptr);
    });
    return http::json_response(c.request, Status::ok, Json{{"color_icon_enterprise", {{"color", colour}}}});
  });
}

}  // namespace kvor::modules::profile
