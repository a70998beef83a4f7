/*
 * Runs the guided set-up of a new enterprise. An enterprise_onboarding row with completed_at NULL
 * marks an enterprise as in creation and holds its stage plus one status column per step. Each
 * step route resolves the enterprise through scoped, which uses the header or else the caller's
 * current enterprise. It checks the owner and the open set-up, validates its body before touching
 * the database, writes inside a transaction, and calls advance, which moves the stage forward
 * along kStages and never back. The plan step needs the stage at plan or later, and completion
 * needs the stage to equal completed. A logo upload stores its file first, then re-checks and
 * saves on a deferred worker.
 */
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"
#include "http/input.hpp"
#include "modules/chat/multipart.hpp"
#include "modules/enterprises/management.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/profile/avatar.hpp"
#include "modules/workspace/common.hpp"

namespace kvor::modules::enterprises {

using namespace kvor::enterprises;
using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// The order here defines progress: stage_index compares positions, so stages must stay in the
// order they are taken.
constexpr std::array<std::string_view, 5> kStages{"update_enterprise", "invite_member", "create_environment", "plan",
                                                  "completed"};
// These are also column names in enterprise_onboarding. advance concatenates them into SQL, and
// status_json reads them back.
constexpr std::array<const char*, 4> kStepFields{"update_enterprise", "invite_member", "create_environment", "plan"};

constexpr std::size_t kNameLength = 120;
constexpr std::size_t kMaxInvites = 50;
constexpr std::size_t kMaxStages = 20;
// Matches the "0 to 1000" range named in the sort error message.
constexpr std::int64_t kMaxSort = 1000;

// An unknown stage maps to 0, the first stage, so any real target ranks above it and advance will
// overwrite it.
std::size_t stage_index(std::string_view stage) {
  for (std::size_t i = 0; i < kStages.size(); ++i)
    if (kStages[i] == stage) return i;
  return 0;
}

/// The enterprise the window works in: X-Enterprise-Id, else the caller's current one.
Membership scoped(db::Connection& db, const auth::CurrentUser& user, const Context& c) {
  // A non-empty header wins and needs membership of that enterprise. An empty header falls through
  // to the caller's current enterprise.
  const auto hint = http::header(c.request, "X-Enterprise-Id");
  if (!hint.empty()) return require_member(db, user.id, hint);
  auto row = db.query_one("SELECT current_enterprise_id FROM users WHERE id = ?", {user.id});
  // A caller with no current enterprise gets a 422 validation error on enterprise_id.
  if (!row || row->is_null("current_enterprise_id"))
    http::fail_validation(Json{{"enterprise_id", {"Informe a empresa."}}});
  return require_member_by_id(db, user.id, row->integer("current_enterprise_id"));
}

/// Only the owner sets an enterprise up.
void require_owner(const Membership& membership) {
  if (membership.role != "owner") http::fail(Status::forbidden, "Só o dono configura a empresa.");
}

/// The stage of an enterprise still being set up; 409 once its set-up has finished (or when
/// it never had one), so a step cannot rewrite an established enterprise.
std::string stage_in_creation(db::Connection& db, std::int64_t enterprise_id) {
  // Finds only an open set-up, so a completed enterprise and one that never had a set-up both get
  // 409.
  auto row = db.query_one("SELECT stage FROM enterprise_onboarding WHERE enterprise_id = ? AND completed_at IS NULL",
                          {enterprise_id});
  if (!row)
    throw http::HttpError{Status::conflict, "A configuração desta empresa já terminou.", Json::object(),
                          "onboarding_finished"};
  return row->text("stage");
}

/// The owner's membership of the enterprise being set up in this window.
Membership owner_in_creation(db::Connection& db, const auth::CurrentUser& user, const Context& c) {
  // The order fixes the status: membership failures come first, then 403 for a non-owner, then 409
  // for a finished set-up.
  auto membership = scoped(db, user, c);
  require_owner(membership);
  stage_in_creation(db, membership.enterprise_id());
  return membership;
}

Json status_json(db::Connection& db, std::int64_t enterprise_id) {
  // No completed_at filter, so a finished set-up still reports its stored step values.
  auto row = db.query_one("SELECT * FROM enterprise_onboarding WHERE enterprise_id = ?", {enterprise_id});
  // Without a row the enterprise never needed (or already finished) the guided set-up.
  const bool done = !row || !row->is_null("completed_at");
  const std::string stage = row && !done ? row->text("stage") : "completed";
  Json json{{"is_completed", done},
            {"next_stage", done ? Json(nullptr) : Json(stage)},
            {"onboarding", {{"stage", stage}}},
            {"completed", done ? Json("completed") : (stage == "completed" ? Json("pending") : Json(nullptr))}};
  // Without a row every step reports "completed". With a row, each step reports its stored value,
  // or null when unset.
  for (const auto* field : kStepFields) {
    auto value = row ? row->optional_text(field) : std::optional<std::string>{"completed"};
    json[field] = value ? Json(*value) : Json(nullptr);
  }
  return json;
}

/// Marks a step done and moves the stage on to `next` unless it is already further.
void advance(db::Connection& db, std::int64_t enterprise_id, const char* field, std::string_view next) {
  // With no open set-up this is a silent no-op, so steps repeated after completion change nothing.
  auto row = db.query_one("SELECT stage FROM enterprise_onboarding WHERE enterprise_id = ? AND completed_at IS NULL",
                          {enterprise_id});
  if (!row) return;
  // The stage only moves forward. For example, re-saving the name step at stage plan (3) toward
  // invite_member (1) keeps plan and only marks update_enterprise completed.
  const auto stage = stage_index(row->text("stage")) < stage_index(next) ? std::string{next} : row->text("stage");
  db.exec(
      std::string{"UPDATE enterprise_onboarding SET "} + field + " = 'completed', stage = ? WHERE enterprise_id = ?",
      {stage, enterprise_id});
}

/// Copies the problems of one list entry into the envelope as "list.N.field".
void merge_errors(Fields& into, const Fields& entry, std::string_view list, std::size_t index) {
  // Only the first message of each field is kept, under keys such as "invites.2.email".
  for (const auto& [field, messages] : entry.errors().items())
    into.add(std::string{list} + "." + std::to_string(index) + "." + field, messages.front().get<std::string>());
}

/// The list field of a body: an array of objects with at most `max` entries, at least one.
const Json* object_list(Fields& fields, const Json& body, std::string_view name, std::size_t max) {
  // Returns null after recording one error on the list itself, for a missing, non-array, empty or
  // oversized list, or one with a non-object entry. Callers then skip per-entry checks, and
  // fields.check raises the error.
  auto it = body.find(name);
  if (it == body.end() || !it->is_array() || it->empty()) {
    fields.add(name, "Informe ao menos um item.");
    return nullptr;
  }
  if (it->size() > max) {
    fields.add(name, "No máximo " + std::to_string(max) + " itens.");
    return nullptr;
  }
  for (const auto& entry : *it)
    if (!entry.is_object()) {
      fields.add(name, "Cada item deve ser um objeto.");
      return nullptr;
    }
  return &*it;
}

// ---- name and logo ----------------------------------------------------------------------

struct EnterpriseStep {
  std::optional<std::string> name;
  // Set only after the photo passed the emptiness, size and image-type checks.
  std::optional<std::string> photo;  // the image bytes, already recognised
};

/// The name and logo from a form (the usual way, as PUT or as POST with _method=PUT) or from
/// a JSON body carrying only the name.
EnterpriseStep read_enterprise_step(const Context& c) {
  EnterpriseStep step;
  // values gathers the name from either the form or the JSON body, so both go through the same
  // Fields validation.
  Json values = Json::object();
  const auto boundary = chat::boundary_of(http::header(c.request, "Content-Type"));
  std::optional<std::string> method;
  Fields fields(values);
  if (boundary) {
    auto parts = chat::parse_multipart(c.request.body(), *boundary, 8);
    if (!parts) http::fail(Status::bad_request, "Formulário inválido.");
    for (const auto& part : *parts) {
      // A "photo" part counts only when it carries a filename. Its checks run in order: not empty,
      // within the size limit, then a recognised image type.
      if (part.name == "photo" && part.filename) {
        if (part.data.empty())
          fields.add("photo", "Escolha uma imagem.");
        else if (part.data.size() > profile::kMaxPhotoBytes)
          fields.add("photo", "A imagem excede o limite de 2 MB.");
        else if (!profile::sniff_image(part.data))
          fields.add("photo", "Envie uma imagem PNG, JPG, GIF ou WebP.");
        else
          step.photo = std::string{part.data};
      } else if (part.name == "name" && !part.filename) {
        // The name is rejected when it is not valid UTF-8, before it is placed into the JSON
        // values.
        if (!chat::valid_utf8(part.data))
          fields.add("name", "O campo contém caracteres inválidos.");
        else
          values["name"] = std::string{part.data};
      } else if (part.name == "_method" && !part.filename) {
        method = std::string{part.data};
      }
    }
  } else {
    const Json body = http::json_body(c);
    if (body.contains("name")) values["name"] = body["name"];
    if (body.contains("_method") && body["_method"].is_string()) method = body["_method"].get<std::string>();
  }
  // A POST must name PUT through the form, the JSON body or the query, or it gets 405. A real PUT
  // skips this check.
  if (c.request.method() == Verb::post) {
    if (!method) method = http::query_param(c.query, "_method");
    if (!method || *method != "PUT") http::fail(Status::method_not_allowed, "Envie este passo como PUT.");
  }
  // The name is optional: if absent, the stored name is left as it is. A present but invalid name
  // is recorded as an error and not assigned.
  if (values.contains("name")) {
    auto name = fields.text("name", true, kNameLength);
    if (!fields.has("name")) step.name = std::move(name);
  }
  // Raises every collected photo and name problem in one answer.
  fields.check();
  return step;
}

// Re-checks membership, ownership and the open set-up inside the write transaction, because the
// deferred path stores the file between the first check and this save. The letter and letter
// colour are derived from the new name, the stage moves on to invite_member, and the reply
// includes the membership role and the fresh status.
Json save_enterprise_step(app::ServerContext& ctx, const auth::CurrentUser& user, std::int64_t enterprise_id,
                          const EnterpriseStep& step, const std::optional<std::string>& photo_address) {
  return ctx.db.with([&](db::Connection& db) {
    return db.transaction([&] {
      // Checked again under the write lock: the file was written meanwhile.
      auto membership = require_member_by_id(db, user.id, enterprise_id);
      require_owner(membership);
      stage_in_creation(db, enterprise_id);
      const auto now = auth::utc_time();
      if (step.name)
        db.exec("UPDATE enterprises SET name = ?, letter = ?, letter_color = ?, updated_at = ? WHERE id = ?",
                {*step.name, auth::first_letter(*step.name), auth::letter_colour(*step.name), now, enterprise_id});
      if (photo_address)
        db.exec("UPDATE enterprises SET profile_photo_path = ?, updated_at = ? WHERE id = ?",
                {*photo_address, now, enterprise_id});
      advance(db, enterprise_id, "update_enterprise", "invite_member");
      auto row = db.query_one(std::string{"SELECT "} + kEnterpriseColumns + " FROM enterprises e WHERE e.id = ?",
                              {enterprise_id});
      Json enterprise = enterprise_json(*row);
      enterprise["role"] = membership.role;
      return Json{{"enterprise", std::move(enterprise)},
                  {"auto_accepted_connection", nullptr},
                  {"status", status_json(db, enterprise_id)}};
    });
  });
}

http::Reply enterprise_step(app::ServerContext& ctx, Context& c) {
  const auto user = auth::require_user(ctx, c);
  // The body is parsed and validated before any database access, so bad input fails without
  // touching the database.
  auto step = read_enterprise_step(c);
  const auto enterprise_id = ctx.db.with([&](db::Connection& db) {
    auto membership = owner_in_creation(db, user, c);
    return membership.enterprise_id();
  });
  // Without a photo, the step is saved synchronously and the first check stands.
  if (!step.photo)
    return http::json_response(c.request, Status::ok, save_enterprise_step(ctx, user, enterprise_id, step, {}));
  // The logo is written on a worker; the previous logo's file goes once the new one is stored.
  return http::Deferred{[&ctx, user, enterprise_id, step = std::move(step)](Context& later) {
    // The new file is stored before any database change. If reading the old path or saving throws
    // (for example, the set-up finished meanwhile), the new file is removed and the error
    // rethrown.
    const auto address = profile::store_photo(ctx, *step.photo);
    std::optional<std::string> previous;
    Json answer;
    try {
      previous = ctx.db.read([&](db::Connection& db) {
        auto row = db.query_one("SELECT profile_photo_path FROM enterprises WHERE id = ?", {enterprise_id});
        return row ? row->optional_text("profile_photo_path") : std::nullopt;
      });
      answer = save_enterprise_step(ctx, user, enterprise_id, step, address);
    } catch (...) {
      profile::remove_stored_photo(ctx, address);
      throw;
    }
    // The previous logo is removed only after the new path is committed.
    profile::remove_stored_photo(ctx, previous);
    return http::json_response(later.request, Status::ok, answer);
  }};
}

// ---- invitations ------------------------------------------------------------------------

struct Invite {
  std::string email;
  std::string role;
};

std::vector<Invite> read_invites(const Json& body) {
  Fields fields(body);
  std::vector<Invite> invites;
  const auto* list = object_list(fields, body, "invites", kMaxInvites);
  std::set<std::string> seen;
  for (std::size_t i = 0; list && i < list->size(); ++i) {
    Fields entry((*list)[i]);
    auto email = entry.text("email", true, 254);
    std::transform(email.begin(), email.end(), email.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (!entry.has("email") && !http::plausible_email(email)) entry.add("email", "E-mail inválido.");
    if (!entry.has("email") && !seen.insert(email).second) entry.add("email", "E-mail repetido.");
    auto role = entry.text("role", false, 16);
    // A missing role means member. Member, manager and admin are the only roles accepted.
    if (role.empty()) role = "member";
    // An enterprise has one owner; ownership moves by a transfer, never by an invitation.
    if (role == "owner")
      entry.add("role", "Um convite não pode conceder a propriedade da empresa.");
    else if (role != "member" && role != "manager" && role != "admin")
      entry.add("role", "Papel inválido.");
    merge_errors(fields, entry, "invites", i);
    // Entries are appended even with errors, because fields.check below throws before the list is
    // returned.
    invites.push_back({std::move(email), std::move(role)});
  }
  fields.check();
  return invites;
}

// The base of the link e-mailed with each invitation, built from the configured host and port.
std::string web_origin(const app::ServerContext& ctx) {
  return "http://" + ctx.options.host + ":" + std::to_string(ctx.options.port);
}

// ---- first environment ------------------------------------------------------------------

struct Stage {
  std::string name, color, photo;
  std::int64_t sort = 0;
  // Used only for ordering: std::stable_sort keeps equal sorts in the order sent.
  std::size_t given = 0;  // position in the request, to keep equal sorts in the order sent
};

struct EnvironmentStep {
  std::string name, color, photo;
  std::vector<Stage> stages;
};

// Validates the board and its column list, then orders the columns by sort. A missing sort
// defaults to the entry's index. For example, sorts 5, missing and 5 give sorts 5, 1 and 5, which
// order as entries 1, 0, 2.
EnvironmentStep read_environment_step(const Json& body) {
  Fields fields(body);
  EnvironmentStep step;
  step.name = fields.text("name", true, kNameLength);
  step.color = workspace::colour(fields, body, "color");
  step.photo = workspace::emoji(fields, "photo");
  const auto* list = object_list(fields, body, "pipelines", kMaxStages);
  for (std::size_t i = 0; list && i < list->size(); ++i) {
    const auto& item = (*list)[i];
    Fields entry(item);
    Stage stage;
    stage.name = entry.text("name", true, kNameLength);
    stage.color = workspace::colour(entry, item, "color");
    stage.photo = workspace::emoji(entry, "photo");
    auto sort = entry.integer("sort", false);
    // An out-of-range sort is still stored, but fields.check throws before the value is used.
    if (sort && (*sort < 0 || *sort > kMaxSort)) entry.add("sort", "Use um número de 0 a 1000.");
    stage.sort = sort.value_or(static_cast<std::int64_t>(i));
    stage.given = i;
    merge_errors(fields, entry, "pipelines", i);
    step.stages.push_back(std::move(stage));
  }
  // Checked before sorting, so invalid input never reaches the sort.
  fields.check();
  std::stable_sort(step.stages.begin(), step.stages.end(),
                   [](const Stage& a, const Stage& b) { return a.sort < b.sort; });
  return step;
}

}  // namespace

void register_onboarding_routes(http::Router& router, app::ServerContext& ctx) {
  // Any member may read the status. Only the owner gets can_configure true.
  router.add(Verb::get, "/api/onboarding/status", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      auto membership = scoped(db, user, c);
      Json status = status_json(db, membership.enterprise_id());
      // Only the owner runs the set-up; other members use the workspace meanwhile.
      status["can_configure"] = membership.role == "owner";
      return http::json_response(c.request, Status::ok, status);
    });
  });

  // Name and logo. Browsers and form libraries that cannot send a multipart PUT post the same
  // form with _method=PUT.
  router.add(Verb::put, "/api/onboarding/enterprise", [&ctx](Context& c) { return enterprise_step(ctx, c); });
  router.add(Verb::post, "/api/onboarding/enterprise", [&ctx](Context& c) { return enterprise_step(ctx, c); });

  // Invitations go out as usual: each address gets its link in the outbox. An address that is
  // already a member, already invited or the owner's own is passed over.
  router.add(Verb::post, "/api/onboarding/members/invite", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto invites = read_invites(http::json_body(c));
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        auto membership = owner_in_creation(db, user, c);
        const auto enterprise_id = membership.enterprise_id();
        Json sent = Json::array();
        for (const auto& invite : invites) {
          const bool member = db.query_one(
                                    "SELECT 1 FROM memberships m JOIN users u ON u.id = m.user_id WHERE "
                                    "m.enterprise_id = ? AND u.email = ? COLLATE NOCASE",
                                    {enterprise_id, invite.email})
                                  .has_value();
          const bool waiting =
              db.query_one("SELECT 1 FROM invitations WHERE enterprise_id = ? AND email = ? AND status = 'pending'",
                           {enterprise_id, invite.email})
                  .has_value();
          if (member || waiting) continue;
          const auto uuid = crypto::uuid_v4();
          db.exec("INSERT INTO invitations (uuid, enterprise_id, email, role, invited_by) VALUES (?, ?, ?, ?, ?)",
                  {uuid, enterprise_id, invite.email, invite.role, user.id});
          // Queued through the database inside the same transaction as the invitation row.
          auth::send_mail(db, invite.email, "enterprise_invite", "", web_origin(ctx) + "/invite/" + uuid);
          sent.push_back({{"email", invite.email}, {"role", invite.role}});
        }
        advance(db, enterprise_id, "invite_member", "create_environment");
        return http::json_response(
            c.request, Status::ok,
            Json{{"success", true}, {"invited", sent}, {"status", status_json(db, enterprise_id)}});
      });
    });
  });

  // Continuing the invitation step without inviting anyone still records the step.
  router.add(Verb::post, "/api/onboarding/skip-invite", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        auto membership = owner_in_creation(db, user, c);
        // Marks invite_member completed and moves the stage to create_environment.
        advance(db, membership.enterprise_id(), "invite_member", "create_environment");
        return http::json_response(c.request, Status::ok, status_json(db, membership.enterprise_id()));
      });
    });
  });

  // The first board with its columns in the order given. Saving the step again (after going
  // back) replaces that board's name, look and columns while it holds no task.
  router.add(Verb::put, "/api/onboarding/environment", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto step = read_environment_step(http::json_body(c));
    // The closure receives the connection and an outbox for the environment event emitted below.
    auto answer = workspace::change(ctx, c, [&](db::Connection& db, workspace::Outbox& out) {
      auto membership = owner_in_creation(db, user, c);
      const auto enterprise_id = membership.enterprise_id();
      // A board saved earlier by this step is reused only while it is not deleted. Otherwise a new
      // one is created and linked.
      auto saved = db.query_one(
          "SELECT v.id FROM enterprise_onboarding o JOIN environments v ON v.id = o.environment_id WHERE "
          "o.enterprise_id = ? AND v.deleted_at IS NULL",
          {enterprise_id});
      std::int64_t id = 0;
      if (saved) {
        id = saved->integer("id");
        // Any task on the board stops a re-save with 409 and leaves the board untouched.
        if (db.query_one("SELECT 1 FROM card_pivots WHERE environment_id = ? LIMIT 1", {id}))
          throw http::HttpError{Status::conflict, "O quadro já tem tarefas; altere-o no próprio quadro.",
                                Json::object(), "environment_in_use"};
        db.exec("UPDATE environments SET name = ?, color = ?, photo = ?, updated_at = ? WHERE id = ?",
                {step.name, step.color, step.photo, auth::utc_time(), id});
        // The columns are dropped and recreated, so their ids change on each re-save.
        db.exec("DELETE FROM pipelines WHERE environment_id = ?", {id});
      } else {
        id = workspace::create_environment(db, enterprise_id, user.id, step.name, "public", step.photo, step.color);
        db.exec("UPDATE enterprise_onboarding SET environment_id = ? WHERE enterprise_id = ?", {id, enterprise_id});
      }
      Json pipelines = Json::array();
      // Stored sorts are renumbered 0, 1, 2… in the sorted order. For example, given sorts 10 and
      // 3 are stored as 1 and 0.
      std::int64_t sort = 0;
      for (const auto& stage : step.stages) {
        const auto pipeline = workspace::create_pipeline(db, id, stage.name, stage.color, stage.photo, false, sort);
        pipelines.push_back(
            {{"id", pipeline}, {"name", stage.name}, {"sort", sort}, {"color", stage.color}, {"photo", stage.photo}});
        ++sort;
      }
      advance(db, enterprise_id, "create_environment", "plan");
      // The event name depends on whether an existing board was re-saved.
      out.environment_lifecycle(db, id, saved ? "environment.updated" : "environment.created");
      auto env = db.query_one("SELECT uuid FROM environments WHERE id = ?", {id});
      return Json{{"environment",
                   {{"id", id},
                    {"uuid", env->text("uuid")},
                    {"name", step.name},
                    {"color", step.color},
                    {"photo", step.photo},
                    {"pipelines", std::move(pipelines)}}},
                  {"status", status_json(db, enterprise_id)}};
    });
    return workspace::ok(c, answer);
  });

  // This server sells no plans, so the plan step is passed by continuing without one; naming
  // a plan is refused rather than pretending it was bought.
  router.add(Verb::post, "/api/onboarding/plan/complete", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    // An absent or null plan_id passes. Any other value gets 422.
    if (body.contains("plan_id") && !body["plan_id"].is_null())
      http::fail_validation(Json{{"plan_id", {"Plano desconhecido."}}});
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // Checked step by step instead of through owner_in_creation, because the stage is needed
        // for the order check.
        auto membership = scoped(db, user, c);
        require_owner(membership);
        const auto stage = stage_in_creation(db, membership.enterprise_id());
        // A stage before plan gets 409. At plan or completed, advance marks plan and sets the
        // stage to completed, where a repeat call leaves it.
        if (stage_index(stage) < stage_index("plan"))
          throw http::HttpError{Status::conflict, "Conclua as etapas anteriores primeiro.", Json::object(),
                                "onboarding_step_missing"};
        advance(db, membership.enterprise_id(), "plan", "completed");
        return http::json_response(c.request, Status::ok, status_json(db, membership.enterprise_id()));
      });
    });
  });

  // Completion needs the plan step behind it (chosen, or passed without a plan); before that
  // the answer asks for the plan and nothing changes. Completing twice (a retried
  // celebration) answers the finished status again.
  router.add(Verb::post, "/api/onboarding/complete", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        auto membership = scoped(db, user, c);
        require_owner(membership);
        // Only an open set-up whose stage is not yet completed is refused, with the 409 body
        // carrying requires_plan true.
        auto row = db.query_one("SELECT stage FROM enterprise_onboarding WHERE enterprise_id = ? AND completed_at IS NULL",
                                {membership.enterprise_id()});
        if (row && row->text("stage") != "completed")
          throw http::HttpError{Status::conflict, "Escolha um plano ou continue sem plano antes de concluir.",
                                Json::object(), "requires_plan", Json{{"requires_plan", true}}};
        // With no open set-up the update matches nothing, so completing twice, or an enterprise
        // without a set-up, just answers the finished status.
        db.exec(
            "UPDATE enterprise_onboarding SET stage = 'completed', completed_at = ? WHERE enterprise_id = ? AND "
            "completed_at IS NULL",
            {auth::utc_time(), membership.enterprise_id()});
        Json answer = status_json(db, membership.enterprise_id());
        answer["success"] = true;
        answer["requires_plan"] = false;
        // Always false here.
        answer["legacy_plan_auto_assigned"] = false;
        return http::json_response(c.request, Status::ok, answer);
      });
    });
  });
}

}  // namespace kvor::modules::enterprises
