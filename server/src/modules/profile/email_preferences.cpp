#include "modules/profile/email_preferences.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::profile {

using http::Context;
using http::Json;
using http::Status;
using http::Verb;

namespace {

constexpr std::size_t kMaxSummaryTimes = 24;

constexpr std::array<std::string_view, 14> kSwitches{
    "summary_daily",         "summary_weekly",       "summary_overdue",          "summary_morning",
    "summary_afternoon",     "summary_evening",      "work_shared_with_me",      "work_assigned_to_me",
    "work_deadline_reached", "work_deadline_changed", "work_completed",          "collab_added_as_collaborator",
    "collab_details_changed", "collab_completed"};

bool is_switch(std::string_view field) {
  return std::find(kSwitches.begin(), kSwitches.end(), field) != kSwitches.end();
}

/// "HH:MM" on a 24-hour clock.
bool clock_time(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 5 || text[2] != ':') return false;
  for (const std::size_t i : {0u, 1u, 3u, 4u})
    if (text[i] < '0' || text[i] > '9') return false;
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  return hours < 24 && minutes < 60;
}

bool one_of(const Json& value, std::initializer_list<std::int64_t> allowed) {
  if (!value.is_number_integer()) return false;
  const auto n = value.get<std::int64_t>();
  return std::find(allowed.begin(), allowed.end(), n) != allowed.end();
}

std::string enterprise_uuid_of(const Context& c) {
  auto uuid = http::header(c.request, "X-Enterprise-Id");
  if (uuid.empty()) uuid = http::query_param(c.query, "enterprise_uuid").value_or("");
  if (uuid.empty()) http::fail_validation(Json{{"enterprise_uuid", {"Informe a empresa."}}});
  // When both name an enterprise they must name the same one.
  if (auto param = http::query_param(c.query, "enterprise_uuid"); param && !param->empty() && *param != uuid)
    http::fail_validation(Json{{"enterprise_uuid", {"A empresa do endereço difere da do cabeçalho."}}});
  return uuid;
}

Json stored_record(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id) {
  Json record = default_email_preferences();
  auto row = db.query_one("SELECT data FROM email_preferences WHERE user_id = ? AND enterprise_id = ?",
                          {user_id, enterprise_id});
  if (row) {
    auto read = http::read_json(row->text("data"));
    if (read.ok() && read.value.is_object() && email_preference_errors(read.value).empty())
      for (const auto& [key, value] : read.value.items()) record[key] = value;
  }
  return record;
}

}  // namespace

Json default_email_preferences() {
  Json record{{"preferred_notification_email", nullptr},
              {"email_task_limit", 5},
              {"summary_interval", nullptr},
              {"summary_times", nullptr}};
  for (const auto field : kSwitches) record[std::string{field}] = true;
  record["summary_weekly"] = false;
  record["summary_afternoon"] = false;
  record["summary_evening"] = false;
  return record;
}

Json email_preference_errors(const Json& partial) {
  Json errors = Json::object();
  if (!partial.is_object()) return Json{{"preferences", {"Envie as preferências como um objeto."}}};
  for (const auto& [key, value] : partial.items()) {
    auto refuse = [&](const char* text) { errors[key] = Json::array({text}); };
    if (is_switch(key)) {
      if (!value.is_boolean()) refuse("Informe verdadeiro ou falso.");
    } else if (key == "preferred_notification_email") {
      if (!value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().size() <= 254 &&
                                http::plausible_email(value.get_ref<const std::string&>())))
        refuse("Digite um e-mail válido!");
    } else if (key == "email_task_limit") {
      if (!one_of(value, {5, 10, 25, 50})) refuse("Escolha 5, 10, 25 ou 50 itens.");
    } else if (key == "summary_interval") {
      if (!value.is_null() && !one_of(value, {30, 60, 180, 360})) refuse("Escolha 30, 60, 180 ou 360 minutos.");
    } else if (key == "summary_times") {
      if (value.is_null()) continue;
      if (!value.is_array() || value.size() > kMaxSummaryTimes) {
        refuse("Informe até 24 horários.");
        continue;
      }
      std::set<std::string> seen;
      for (const auto& time : value)
        if (!clock_time(time) || !seen.insert(time.get<std::string>()).second) {
          refuse("Informe horários distintos no formato HH:MM.");
          break;
        }
    } else {
      refuse("Campo desconhecido.");
    }
  }
  return errors;
}

void register_email_preference_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/notification-preferences", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto uuid = enterprise_uuid_of(c);
    const auto record = ctx.db.read([&](db::Connection& db) {
      const auto membership = enterprises::require_member(db, user.id, uuid);
      return stored_record(db, user.id, membership.enterprise_id());
    });
    return http::json_response(c.request, Status::ok, Json{{"data", record}});
  });

  // A partial record (one group of the form); an empty text address means "the account's".
  router.add(Verb::post, "/api/notification-preferences", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto uuid = enterprise_uuid_of(c);
    Json partial = http::json_body(c);
    partial.erase("enterprise_uuid");
    if (auto it = partial.find("preferred_notification_email"); it != partial.end() && it->is_string()) {
      auto text = it->get<std::string>();
      const auto first = text.find_first_not_of(" \t");
      *it = first == std::string::npos ? Json(nullptr) : Json(text.substr(first, text.find_last_not_of(" \t") - first + 1));
    }
    if (auto it = partial.find("summary_times"); it != partial.end() && it->is_array() && it->empty()) *it = nullptr;
    if (auto errors = email_preference_errors(partial); !errors.empty()) http::fail_validation(errors);
    const auto record = ctx.db.with([&](db::Connection& db) {
      const auto membership = enterprises::require_member(db, user.id, uuid);
      return db.transaction([&] {
        Json stored = Json::object();
        if (auto row = db.query_one("SELECT data FROM email_preferences WHERE user_id = ? AND enterprise_id = ?",
                                    {user.id, membership.enterprise_id()})) {
          auto read = http::read_json(row->text("data"));
          if (read.ok() && read.value.is_object() && email_preference_errors(read.value).empty()) stored = read.value;
        }
        for (const auto& [key, value] : partial.items()) stored[key] = value;
        db.exec(
            "INSERT INTO email_preferences (user_id, enterprise_id, data, updated_at) VALUES (?, ?, ?, "
            "strftime('%Y-%m-%d %H:%M:%S', 'now')) ON CONFLICT (user_id, enterprise_id) DO UPDATE SET data = "
            "excluded.data, updated_at = excluded.updated_at",
            {user.id, membership.enterprise_id(), stored.dump()});
        return stored_record(db, user.id, membership.enterprise_id());
      });
    });
    return http::json_response(c.request, Status::ok, Json{{"data", record}});
  });
}

}  // namespace kvor::modules::profile
