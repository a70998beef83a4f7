#include <array>
#include <string>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/enterprises/management.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::enterprises {

using namespace kvor::enterprises;
using http::Context;
using http::Json;
using http::Status;
using http::Verb;

namespace {

constexpr std::array<std::string_view, 5> kStages{"update_enterprise", "invite_member", "create_environment", "plan",
                                                  "completed"};
constexpr std::array<const char*, 4> kStepFields{"update_enterprise", "invite_member", "create_environment", "plan"};

std::size_t stage_index(std::string_view stage) {
  for (std::size_t i = 0; i < kStages.size(); ++i)
    if (kStages[i] == stage) return i;
  return 0;
}

/// The enterprise the window works in: X-Enterprise-Id, else the caller's current one.
Membership scoped(db::Connection& db, const auth::CurrentUser& user, const Context& c) {
  const auto hint = http::header(c.request, "X-Enterprise-Id");
  if (!hint.empty()) return require_member(db, user.id, hint);
  auto row = db.query_one("SELECT current_enterprise_id FROM users WHERE id = ?", {user.id});
  if (!row || row->is_null("current_enterprise_id"))
    http::fail_validation(Json{{"enterprise_id", {"Informe a empresa."}}});
  return require_member_by_id(db, user.id, row->integer("current_enterprise_id"));
}

/// Only the owner and admins move an enterprise's set-up along.
Membership scoped_admin(db::Connection& db, const auth::CurrentUser& user, const Context& c) {
  auto membership = scoped(db, user, c);
  if (!membership.is_admin()) http::fail(Status::forbidden, "Só o dono ou um administrador configura a empresa.");
  return membership;
}

Json status_json(db::Connection& db, std::int64_t enterprise_id) {
  auto row = db.query_one("SELECT * FROM enterprise_onboarding WHERE enterprise_id = ?", {enterprise_id});
  // Without a row the enterprise never needed (or already finished) the guided set-up.
  const bool done = !row || !row->is_null("completed_at");
  const std::string stage = row && !done ? row->text("stage") : "completed";
  Json json{{"is_completed", done},
            {"next_stage", done ? Json(nullptr) : Json(stage)},
            {"onboarding", {{"stage", stage}}},
            {"completed", done ? Json("completed") : (stage == "completed" ? Json("pending") : Json(nullptr))}};
  for (const auto* field : kStepFields) {
    auto value = row ? row->optional_text(field) : std::optional<std::string>{"completed"};
    json[field] = value ? Json(*value) : Json(nullptr);
  }
  return json;
}

/// Marks a step done and moves the stage on to `next` unless it is already further.
void advance(db::Connection& db, std::int64_t enterprise_id, const char* field, std::string_view next) {
  auto row = db.query_one("SELECT stage FROM enterprise_onboarding WHERE enterprise_id = ? AND completed_at IS NULL",
                          {enterprise_id});
  if (!row) return;
  const auto stage = stage_index(row->text("stage")) < stage_index(next) ? std::string{next} : row->text("stage");
  db.exec(std::string{"UPDATE enterprise_onboarding SET "} + field + " = 'completed', stage = ? WHERE enterprise_id = ?",
          {stage, enterprise_id});
}

}  // namespace

void register_onboarding_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/onboarding/status", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      auto membership = scoped(db, user, c);
      return http::json_response(c.request, Status::ok, status_json(db, membership.enterprise_id()));
    });
  });

  // Continuing the invitation step without inviting anyone still records the step.
  router.add(Verb::post, "/api/onboarding/skip-invite", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        auto membership = scoped_admin(db, user, c);
        advance(db, membership.enterprise_id(), "invite_member", "create_environment");
        return http::json_response(c.request, Status::ok, status_json(db, membership.enterprise_id()));
      });
    });
  });

  // This server asks no plan of a new enterprise, so completion always succeeds.
  router.add(Verb::post, "/api/onboarding/complete", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        auto membership = scoped_admin(db, user, c);
        db.exec(
            "UPDATE enterprise_onboarding SET stage = 'completed', completed_at = ? WHERE enterprise_id = ? AND "
            "completed_at IS NULL",
            {auth::utc_time(), membership.enterprise_id()});
        Json answer = status_json(db, membership.enterprise_id());
        answer["success"] = true;
        answer["requires_plan"] = false;
        answer["legacy_plan_auto_assigned"] = false;
        return http::json_response(c.request, Status::ok, answer);
      });
    });
  });
}

}  // namespace kvor::modules::enterprises
