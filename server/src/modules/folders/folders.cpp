/*
 * Serves an enterprise's folder sidebar: reading the whole tree or one folder, creating, editing,
 * moving and deleting folders, moving an environment into a folder at a position, saving a
 * per-user sidebar style, and toggling favourites. Reads go through read() and writes through
 * change(), whose callback also gets an Outbox used to announce environment updates. Access is
 * granted by require_folder (404 for non-members), require_arranger and the workspace access
 * helpers. load_tree builds the tree in memory from the enterprise's folders and the environments
 * the caller can see, and folder_node renders it recursively. Each user's ordering lives in the
 * sidebar_styles JSON, which place_in_style rewrites when an item moves.
 */
#include "modules/folders/folders.hpp"

#include <algorithm>
#include <map>

#include "modules/enterprises/store.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/listing.hpp"

namespace kvor::modules::folders {

namespace {

using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;
using kvor::workspace::Access;
using kvor::workspace::Level;
using kvor::workspace::Outbox;
using modules::workspace::change;
using modules::workspace::ok;
using modules::workspace::read;

// Position given to an environment that is missing from the style or stored as a non-number, so it
// sorts after the numbered ones.
constexpr std::int64_t kMissingPosition = 99999;
constexpr int kWalkLimit = 64;  // guards the parent walks against a damaged chain

// row is the full folders row, and role comes from role_in.
struct Folder {
  db::Row row;
  std::string role;  // the caller's enterprise role
  [[nodiscard]] std::int64_t id() const { return row.integer("id"); }
  [[nodiscard]] std::int64_t enterprise_id() const { return row.integer("enterprise_id"); }
  [[nodiscard]] std::optional<std::int64_t> parent() const {
    return row.is_null("parent_id") ? std::nullopt : std::optional{row.integer("parent_id")};
  }
};

/// The folder with the caller's role in its enterprise; 404 for an unknown folder or one of an
/// enterprise the caller does not belong to (its existence is not revealed).
Folder require_folder(db::Connection& db, std::int64_t user_id, std::int64_t id) {
  // Existence is checked first, then membership; both failures give the same 404 and message.
  auto row = db.query_one("SELECT * FROM folders WHERE id = ?", {id});
  if (!row) http::fail(Status::not_found, "Pasta não encontrada.");
  auto role = enterprises::role_in(db, user_id, row->integer("enterprise_id"));
  if (!role) http::fail(Status::not_found, "Pasta não encontrada.");
  return Folder{std::move(*row), *role};
}

/// Folders are arranged by their creator and by the enterprise's owners, admins and managers.
void require_arranger(const Folder& folder, std::int64_t user_id) {
  // created_by can be NULL, because create_folder stores NULL for a creator ≤ 0; such a folder is
  // arranged only by the roles that arranges_tree accepts.
  const bool creator = !folder.row.is_null("created_by") && folder.row.integer("created_by") == user_id;
  if (!creator && !kvor::workspace::arranges_tree(folder.role))
    http::fail(Status::forbidden, "Você não tem permissão para alterar esta pasta.");
}

/// 1 for a root folder, 2 for its sub-folders, …
int depth_of(db::Connection& db, std::int64_t folder_id) {
  // Counts the folder itself and then each ancestor, and stops at a NULL parent or a missing row.
  // For root A, B under A and C under B, depth_of(C) is 3. The kWalkLimit cap ends the loop at 64
  // on a cycle.
  int depth = 0;
  std::optional<std::int64_t> current = folder_id;
  while (current && depth < kWalkLimit) {
    ++depth;
    auto row = db.query_one("SELECT parent_id FROM folders WHERE id = ?", {*current});
    current = !row || row->is_null("parent_id") ? std::nullopt : std::optional{row->integer("parent_id")};
  }
  return depth;
}

/// Levels of the folder's own subtree: 1 without sub-folders.
int height_of(db::Connection& db, std::int64_t folder_id) {
  // The recursive CTE's level cap of 64 matches kWalkLimit. MAX(level) is NULL only when the
  // folder does not exist, which gives 1. A folder with a child that has its own child has height
  // 3.
  auto row = db.query_one(
      "WITH RECURSIVE sub(id, level) AS (SELECT id, 1 FROM folders WHERE id = ? UNION ALL SELECT f.id, sub.level + 1 "
      "FROM folders f JOIN sub ON f.parent_id = sub.id WHERE sub.level < 64) SELECT MAX(level) AS h FROM sub",
      {folder_id});
  return row && !row->is_null("h") ? static_cast<int>(row->integer("h")) : 1;
}

/// Whether candidate is folder_id itself or one of its descendants.
bool within(db::Connection& db, std::int64_t candidate, std::int64_t folder_id) {
  // Walks up from candidate and returns true on reaching folder_id. With C under B under A,
  // within(C, A) walks C, then B, then A, and returns true.
  std::optional<std::int64_t> current = candidate;
  for (int step = 0; current && step < kWalkLimit; ++step) {
    if (*current == folder_id) return true;
    auto row = db.query_one("SELECT parent_id FROM folders WHERE id = ?", {*current});
    current = !row || row->is_null("parent_id") ? std::nullopt : std::optional{row->integer("parent_id")};
  }
  return false;
}

// Marked noreturn so callers can use it as a guard, with no code after it.
[[noreturn]] void refuse(std::string_view field, const std::string& message) {
  http::fail_validation(Json{{std::string{field}, {message}}}, message);
}

/// An optional folder id in the body: null, absent, 0 or "null" is the root.
std::optional<std::int64_t> folder_ref(Fields& fields, const Json& body, std::string_view name) {
  // Absent, null, "null" and "" mean the root without any integer parsing. Other values go through
  // fields.integer, which records any error, and 0 also means the root.
  auto it = body.find(name);
  if (it == body.end() || it->is_null() || (it->is_string() && (*it == "null" || *it == ""))) return std::nullopt;
  auto id = fields.integer(name, false);
  if (id && *id == 0) return std::nullopt;
  return id;
}

/// A folder of this enterprise to put something into; 422 when it is not one.
void require_target(db::Connection& db, std::int64_t enterprise_id, std::int64_t folder_id, std::string_view field) {
  // Requiring the same enterprise keeps items from moving into another enterprise's folder.
  if (!db.query_one("SELECT 1 FROM folders WHERE id = ? AND enterprise_id = ?", {folder_id, enterprise_id}))
    refuse(field, "Pasta de destino inválida.");
}

// ---- the tree -----------------------------------------------------------------------------

struct Tree {
  std::vector<db::Row> folders;                               // server order (by id)
  std::map<std::int64_t, std::vector<Json>> environments;     // by folder id; 0 = root
  std::map<std::int64_t, std::vector<std::size_t>> children;  // folder index lists by parent id; 0 = root
  std::map<std::int64_t, Json> visible;                       // every visible environment by id
};

// Folders whose parent is not among this enterprise's folders are filed under the root key 0, so
// they still appear. Environments with an unknown or non-integer folder_id are treated the same
// way. visible keeps each environment's JSON by id, for the favourites list.
Tree load_tree(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id, const std::string& role) {
  Tree tree;
  tree.folders = db.query("SELECT * FROM folders WHERE enterprise_id = ? ORDER BY id", {enterprise_id});
  std::map<std::int64_t, bool> known;
  for (const auto& f : tree.folders) known[f.integer("id")] = true;
  for (std::size_t i = 0; i < tree.folders.size(); ++i) {
    const auto& f = tree.folders[i];
    const auto parent = f.is_null("parent_id") ? 0 : f.integer("parent_id");
    // A folder whose parent_id is 7 goes under the root when no folder 7 was loaded.
    tree.children[known.contains(parent) ? parent : 0].push_back(i);
  }
  for (const auto& access : kvor::workspace::visible_environments(db, user_id, enterprise_id, role)) {
    Json env = kvor::workspace::environment_json(db, access, user_id);
    // A NULL or non-integer folder_id files the environment at the root.
    const auto folder = env["folder_id"].is_number_integer() ? env["folder_id"].get<std::int64_t>() : 0;
    // A copy goes into the folder's list before the JSON is moved into visible.
    tree.environments[known.contains(folder) ? folder : 0].push_back(env);
    tree.visible[access.environment.id] = std::move(env);
  }
  return tree;
}

// Recursion stops at kWalkLimit levels; below that depth, children arrays are left empty.
Json folder_node(const Tree& tree, std::size_t index, int depth = 0) {
  const auto& f = tree.folders[index];
  const auto id = f.integer("id");
  Json children = Json::array();
  if (auto it = tree.children.find(id); it != tree.children.end() && depth < kWalkLimit)
    for (auto child : it->second) children.push_back(folder_node(tree, child, depth + 1));
  Json environments = Json::array();
  if (auto it = tree.environments.find(id); it != tree.environments.end()) environments = it->second;
  return Json{{"id", id},
              {"enterprise_id", f.integer("enterprise_id")},
              {"name", f.text("name")},
              {"emoji", f.text("emoji")},
              {"color", f.text("color")},
              {"parent_id", f.is_null("parent_id") ? Json(nullptr) : Json(f.integer("parent_id"))},
              {"created_by", f.is_null("created_by") ? Json(nullptr) : Json(f.integer("created_by"))},
              {"environments", environments},
              {"children", children},
              {"created_at", f.text("created_at")},
              {"updated_at", f.text("updated_at")}};
}

// A missing row, unparsable text or a non-object value all give an empty object, so callers can
// always index the result.
Json style_of(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id) {
  auto row =
      db.query_one("SELECT data FROM sidebar_styles WHERE user_id = ? AND enterprise_id = ?", {user_id, enterprise_id});
  if (!row) return Json::object();
  auto stored = http::read_json(row->text("data"));
  return stored.ok() && stored.value.is_object() ? std::move(stored.value) : Json::object();
}

// Upsert keyed by (user_id, enterprise_id): each user has one style row per enterprise.
void save_style(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id, const std::string& style) {
  db.exec(
      "INSERT INTO sidebar_styles (user_id, enterprise_id, data) VALUES (?, ?, ?) ON CONFLICT (user_id, "
      "enterprise_id) DO UPDATE SET data = excluded.data, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now')",
      {user_id, enterprise_id, style});
}

// Top-level folders are the children of key 0. Favourites are kept in the order they were added,
// and only those in visible are listed, so a favourite the caller can no longer see is left out.
Json whole_tree(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id, const std::string& role) {
  const auto tree = load_tree(db, user_id, enterprise_id, role);
  Json folders = Json::array();
  if (auto it = tree.children.find(0); it != tree.children.end())
    for (auto index : it->second) folders.push_back(folder_node(tree, index));
  Json root = Json::array();
  if (auto it = tree.environments.find(0); it != tree.environments.end()) root = it->second;
  Json favourites = Json::array();
  for (const auto& row : db.query(
           "SELECT environment_id FROM favorite_environments WHERE user_id = ? ORDER BY created_at, environment_id",
           {user_id}))
    if (auto it = tree.visible.find(row.integer("environment_id")); it != tree.visible.end())
      favourites.push_back(it->second);
  return Json{{"folders", folders},
              {"environments", root},
              {"favorite_environments", favourites},
              {"sidebar_style", style_of(db, user_id, enterprise_id)}};
}

// Renders a single folder from a full tree load, so its environments are filtered by the caller's
// access like the whole tree's.
Json one_folder(db::Connection& db, std::int64_t user_id, const Folder& folder) {
  const auto tree = load_tree(db, user_id, folder.enterprise_id(), folder.role);
  for (std::size_t i = 0; i < tree.folders.size(); ++i)
    if (tree.folders[i].integer("id") == folder.id()) return folder_node(tree, i);
  http::fail(Status::not_found, "Pasta não encontrada.");
}

// ---- the sidebar style ----------------------------------------------------------------------

std::int64_t style_position(const Json& value) {
  // Any non-number, such as a string or null, counts as missing.
  return value.is_number() ? value.get<std::int64_t>() : kMissingPosition;
}

/// Writes the environment into the style at index of its destination list (the root, or the
/// folder's sort) and numbers that list 0, 1, 2, … in its current order. others are the
/// destination's other environments in the tree's order.
void place_in_style(Json& style, std::int64_t environment_id, std::optional<std::int64_t> folder_id,
                    const std::vector<std::int64_t>& others, std::int64_t index) {
  // Each environment's key in the style: the same key is used at the root and in every folder's
  // sort.
  const auto key = "ambiente_" + std::to_string(environment_id);
  // The environment is first removed from the root and from every folder's sort, so afterwards it
  // sits in only one list.
  style.erase(key);
  for (auto it = style.begin(); it != style.end(); ++it)
    if (it.key().rfind("folder_", 0) == 0 && it->is_object() && it->contains("sort") && (*it)["sort"].is_object())
      (*it)["sort"].erase(key);

  // The destination is the style root unless a folder is given.
  Json* list = &style;
  if (folder_id) {
    auto& entry = style["folder_" + std::to_string(*folder_id)];
    // A folder entry stored as a bare number becomes an object that keeps the number as its
    // position, marked open, with an empty sort. Any other non-object is replaced.
    if (entry.is_number())
      entry = Json{{"position", entry}, {"is_open", true}, {"sort", Json::object()}};
    else if (!entry.is_object())
      entry = Json{{"sort", Json::object()}};
    if (!entry.contains("sort") || !entry["sort"].is_object()) entry["sort"] = Json::object();
    list = &entry["sort"];
  }
  // The destination's other environments are ranked by their stored positions. Missing ones get
  // kMissingPosition, and the stable sort keeps tree order among ties.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranked;  // position, id (stable: tree order)
  for (auto id : others) {
    const auto it = list->find("ambiente_" + std::to_string(id));
    ranked.emplace_back(it == list->end() ? kMissingPosition : style_position(*it), id);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::int64_t> order;
  for (const auto& [position, id] : ranked) order.push_back(id);
  const auto size = static_cast<std::int64_t>(order.size());
  // A negative or too-large index appends. Others 5 (position 1), 9 (position 0) and 4 (none) sort
  // to 9, 5, 4; inserting 12 at index 1 gives 9, 12, 5, 4, renumbered 0 to 3.
  const auto at = index < 0 ? size : std::min(index, size);
  order.insert(order.begin() + at, environment_id);
  // Only the listed ids are renumbered; other keys already in the list keep their old values.
  for (std::size_t i = 0; i < order.size(); ++i)
    (*list)["ambiente_" + std::to_string(order[i])] = static_cast<std::int64_t>(i);
}

}  // namespace

// Performs no checks: a parent ≤ 0 is stored as NULL (the root) and a creator ≤ 0 as NULL. Callers
// validate the parent and the depth first.
std::int64_t create_folder(db::Connection& db, std::int64_t enterprise_id, std::int64_t creator,
                           const std::string& name, std::int64_t parent_id, const std::string& emoji,
                           const std::string& color) {
  db.exec("INSERT INTO folders (enterprise_id, parent_id, name, emoji, color, created_by) VALUES (?, ?, ?, ?, ?, ?)",
          {enterprise_id, parent_id > 0 ? db::Param(parent_id) : db::Param(nullptr), name, emoji, color,
           creator > 0 ? db::Param(creator) : db::Param(nullptr)});
  return db.last_insert_id();
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/folder", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // The tree is always the caller's; a user_id in the query is not consulted.
    const auto enterprise_id =
        kvor::workspace::parse_id(http::query_param(c.query, "enterprise_id").value_or(""), "enterprise_id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                // The membership also supplies the role that decides which environments are
                // visible.
                const auto membership = enterprises::require_member_by_id(db, user.id, enterprise_id);
                return whole_tree(db, user.id, enterprise_id, membership.role);
              }));
  });

  router.add(Verb::put, "/api/folder/sidebar-style", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    const auto it = body.find("sidebar_style");
    if (it == body.end() || !it->is_object()) refuse("sidebar_style", "Informe o estilo como um objeto.");
    // The size limit applies to the serialised text, which is also what is stored.
    const auto stored = http::dump_client_value(*it, "sidebar_style");
    if (stored.size() > kMaxSidebarStyleBytes) refuse("sidebar_style", "O estilo excede 64 KB.");
    // The enterprise: enterprise_id in the body or query, else the X-Enterprise-Id hint (the
    // client's current enterprise, an id or a uuid); membership is checked either way.
    Fields fields(body);
    // Source order: enterprise_id in the body, then in the query, then the X-Enterprise-Id header.
    auto enterprise_id = fields.integer("enterprise_id", false);
    // Body errors are raised before the query value is read.
    fields.check();
    if (!enterprise_id) {
      if (auto q = http::query_param(c.query, "enterprise_id"); q && !q->empty())
        enterprise_id = kvor::workspace::parse_id(*q, "enterprise_id");
    }
    const auto hint = http::header(c.request, "X-Enterprise-Id");
    // With none of the three sources given, the request is refused before touching the database.
    if (!enterprise_id && hint.empty()) refuse("enterprise_id", "Informe a empresa.");
    return ok(c, ctx.db.with([&](db::Connection& db) {
      // The membership check and the save run in one transaction.
      return db.transaction([&] {
        // The hint goes through parse_ref: if it yields a numeric id, the lookup is by id;
        // otherwise the hint is treated as a uuid.
        const auto membership =
            enterprise_id ? enterprises::require_member_by_id(db, user.id, *enterprise_id)
            : kvor::workspace::parse_ref(hint, "enterprise_id").id
                ? enterprises::require_member_by_id(db, user.id, *kvor::workspace::parse_ref(hint, "enterprise_id").id)
                : enterprises::require_member(db, user.id, hint);
        save_style(db, user.id, membership.enterprise_id(), stored);
        // Echoes the submitted object, not the stored text.
        return Json{{"sidebar_style", *it}};
      });
    }));
  });

  router.add(Verb::get, "/api/folder/move-folder-to-folder", [&ctx](Context& c) {
    // A state change through GET, as the client sends it; like every request it is accepted
    // only with a bearer token (the server reads no cookies).
    const auto user = auth::require_user(ctx, c);
    const auto folder_id = kvor::workspace::parse_id(http::query_param(c.query, "folder_id").value_or(""), "folder_id");
    // An absent folder_to_id defaults to "null", and "null", empty or "0" all move the folder to
    // the root.
    const auto to_text = http::query_param(c.query, "folder_to_id").value_or("null");
    std::optional<std::int64_t> to;
    if (to_text != "null" && !to_text.empty() && to_text != "0")
      to = kvor::workspace::parse_id(to_text, "folder_to_id");
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox&) {
          const auto folder = require_folder(db, user.id, folder_id);
          // Arranger rights are needed on the moved folder; the target only has to belong to the
          // same enterprise.
          require_arranger(folder, user.id);
          if (to) {
            require_target(db, folder.enterprise_id(), *to, "folder_to_id");
            // Refuses a target that is the folder itself or lies inside its subtree, which would
            // create a cycle.
            if (within(db, *to, folder.id()))
              refuse("folder_to_id", "Uma pasta não pode ficar dentro dela mesma ou de uma subpasta sua.");
            // The deepest level after the move is the target's depth plus the moved folder's
            // height: a target at depth 2 with a folder of height 3 gives 5 levels.
            if (depth_of(db, *to) + height_of(db, folder.id()) > kMaxFolderDepth)
              refuse("folder_to_id", "As pastas podem ter no máximo " + std::to_string(kMaxFolderDepth) + " níveis.");
          }
          // A nullopt to binds NULL and makes the folder a root.
          db.exec("UPDATE folders SET parent_id = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
                  {to, folder.id()});
          // The folder is re-read after the update so the response shows its new parent.
          return Json{{"folder", one_folder(db, user.id, require_folder(db, user.id, folder.id()))}};
        }));
  });

  router.add(Verb::post, "/api/folder/move-item", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto type = fields.text("item_type", true, 32);
    if (!fields.has("item_type") && type != "environment") fields.add("item_type", "Use \"environment\".");
    // item_id is required; position is optional, and -1 makes place_in_style append.
    const auto item_id = fields.integer("item_id");
    const auto target = folder_ref(fields, body, "target_folder_id");
    const auto position = fields.integer("position", false).value_or(-1);
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                const auto access = kvor::workspace::require_environment(db, user.id, *item_id);
                // The environment's managers and the people who arrange the shared tree.
                if (!kvor::workspace::arranges_tree(access.enterprise_role))
                  kvor::workspace::require_level(access, Level::complete_access);
                const auto enterprise_id = access.environment.enterprise_id;
                // The target is validated only when it is a folder and not the root.
                if (target) require_target(db, enterprise_id, *target, "target_folder_id");
                db.exec(
                    "UPDATE environments SET folder_id = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE "
                    "id = ?",
                    {target, access.environment.id});
                // The caller's own order: the item at position among what the caller sees there.
                const auto tree = load_tree(db, user.id, enterprise_id, access.enterprise_role);
                std::vector<std::int64_t> others;
                // target.value_or(0) selects the root list, which is filed under key 0.
                if (auto it = tree.environments.find(target.value_or(0)); it != tree.environments.end())
                  for (const auto& env : it->second)
                    if (env["id"] != access.environment.id) others.push_back(env["id"].get<std::int64_t>());
                Json style = style_of(db, user.id, enterprise_id);
                // Only the caller's style changes; other users keep their own order.
                place_in_style(style, access.environment.id, target, others, position);
                save_style(db, user.id, enterprise_id, style.dump());
                // Other clients are told about the new folder_id through the outbox.
                out.environment_lifecycle(db, access.environment.id, "environment.updated");
                return Json{{"success", true},
                            {"environment", kvor::workspace::environment_json(db, access, user.id)},
                            {"sidebar_style", style}};
              }));
  });

  router.add(Verb::get, "/api/folder/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("id"), "id");
    const auto enterprise = http::query_param(c.query, "enterprise_id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                const auto folder = require_folder(db, user.id, id);
                // A folder asked for under another enterprise is not found there.
                if (enterprise && !enterprise->empty() &&
                    kvor::workspace::parse_id(*enterprise, "enterprise_id") != folder.enterprise_id())
                  http::fail(Status::not_found, "Pasta não encontrada.");
                return Json{{"folder", one_folder(db, user.id, folder)}};
              }));
  });

  router.add(Verb::post, "/api/folder", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // A name is required, at most 120 characters.
    const auto name = fields.text("name", true, 120);
    const auto enterprise_id = fields.integer("enterprise_id");
    const auto parent = folder_ref(fields, body, "parent_id");
    const auto icon = modules::workspace::emoji(fields, "emoji");
    const auto color = modules::workspace::colour(fields, body, "color");
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox&) {
                       // Membership is checked before the parent, so non-members learn nothing
                       // about the enterprise's folders.
                       enterprises::require_member_by_id(db, user.id, *enterprise_id);
                       if (parent) {
                         require_target(db, *enterprise_id, *parent, "parent_id");
                         // A new folder's depth is its parent's depth plus one.
                         if (depth_of(db, *parent) + 1 > kMaxFolderDepth)
                           refuse("parent_id",
                                  "As pastas podem ter no máximo " + std::to_string(kMaxFolderDepth) + " níveis.");
                       }
                       const auto id =
                           create_folder(db, *enterprise_id, user.id, name, parent.value_or(0), icon, color);
                       return Json{{"folder", one_folder(db, user.id, require_folder(db, user.id, id))}};
                     }),
              Status::created);
  });

  router.add(Verb::put, "/api/folder/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("id"), "id");
    const Json body = http::json_body(c);
    // Name, emoji and colour only: parent_id is not read here, so that editing a sub-folder
    // never takes it out of its parent (moves go through move-folder-to-folder).
    Fields fields(body);
    // Each field is written only when its key is present, and a name that is present must be
    // valid.
    const bool has_name = body.contains("name");
    const auto name = fields.text("name", has_name, 120);
    const bool has_emoji = body.contains("emoji");
    const auto icon = modules::workspace::emoji(fields, "emoji");
    const bool has_color = body.contains("color");
    const auto color = modules::workspace::colour(fields, body, "color");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox&) {
                const auto folder = require_folder(db, user.id, id);
                require_arranger(folder, user.id);
                if (has_name) db.exec("UPDATE folders SET name = ? WHERE id = ?", {name, id});
                if (has_emoji) db.exec("UPDATE folders SET emoji = ? WHERE id = ?", {icon, id});
                if (has_color) db.exec("UPDATE folders SET color = ? WHERE id = ?", {color, id});
                // updated_at is touched even when the body changes no field.
                db.exec("UPDATE folders SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {id});
                return Json{{"folder", one_folder(db, user.id, require_folder(db, user.id, id))}};
              }));
  });

  router.add(Verb::delete_, "/api/folder/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("id"), "id");
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          const auto folder = require_folder(db, user.id, id);
          require_arranger(folder, user.id);
          // What the folder held moves up to its parent (the root for a root folder).
          const auto moved = db.query("SELECT id FROM environments WHERE folder_id = ? AND deleted_at IS NULL", {id});
          db.exec(
              "UPDATE environments SET folder_id = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE "
              "folder_id = ?",
              {folder.parent(), id});
          // Sub-folders move up to the deleted folder's parent, so their subtrees survive one
          // level higher.
          db.exec("UPDATE folders SET parent_id = ? WHERE parent_id = ?", {folder.parent(), id});
          // The folder is deleted only after its contents and sub-folders have been moved out.
          db.exec("DELETE FROM folders WHERE id = ?", {id});
          // Announced only after every change has been made.
          for (const auto& env : moved) out.environment_lifecycle(db, env.integer("id"), "environment.updated");
          return Json{
              {"success", true}, {"id", id}, {"parent_id", folder.parent() ? Json(*folder.parent()) : Json(nullptr)}};
        }));
  });

  router.add(Verb::post, "/api/environment/:id/favorite", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = kvor::workspace::parse_ref(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox&) {
                const auto access = kvor::workspace::require_environment(db, user.id, ref);
                // Toggles: if no row was deleted, the environment was not a favourite, so it is
                // added. The response's favorite is true exactly when it is a favourite now.
                const auto removed =
                    db.exec("DELETE FROM favorite_environments WHERE user_id = ? AND environment_id = ?",
                            {user.id, access.environment.id});
                if (removed == 0)
                  db.exec("INSERT INTO favorite_environments (user_id, environment_id) VALUES (?, ?)",
                          {user.id, access.environment.id});
                return Json{{"favorite", removed == 0}, {"environment_id", access.environment.id}};
              }));
  });
}

}  // namespace kvor::modules::folders
