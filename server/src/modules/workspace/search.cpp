// Searching an enterprise: its environments by name and its tasks by title, limited to what
// the caller may see. The text is matched as a plain substring (%, _ and the rest are
// literal; it never becomes SQL), without regard to case or the accents of Latin letters.
#include <algorithm>
#include <cctype>
#include <map>

#include "modules/enterprises/store.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/listing.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

constexpr std::size_t kMaxSearch = 200;
constexpr std::size_t kEnvironmentResults = 50;
constexpr std::int64_t kCardsPerPage = 20;

std::string search_text(const Context& c) {
  auto text = http::query_param(c.query, "search").value_or("");
  const auto first = text.find_first_not_of(" \t");
  text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.size() > kMaxSearch) http::fail_validation(Json{{"search", {"Busca muito longa."}}});
  return text;
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 15]);
    }
  }
  return out;
}

struct Placement {
  std::int64_t environment_id;
  std::string environment_uuid;
  std::optional<std::int64_t> pipeline_id;
};

/// The enterprise's live cards with their placements and private-card people, read with a few
/// queries for the whole enterprise rather than a few per card.
struct Catalogue {
  std::map<std::int64_t, db::Row> cards;                        // by id
  std::map<std::int64_t, std::vector<db::Row>> pivots;          // by card id, home placement first
  std::map<std::int64_t, std::vector<std::int64_t>> assignees;  // private cards only
};

Catalogue catalogue(db::Connection& db, std::int64_t enterprise_id, const std::vector<db::Row>& rows) {
  Catalogue all;
  for (const auto& row : rows) all.cards.emplace(row.integer("id"), row);
  // The parents of matched subtasks, for their chain and the placements they inherit: only
  // those, one lookup each, never the whole enterprise.
  std::vector<std::int64_t> wanted;
  const auto want_parent = [&](const db::Row& row) {
    if (!row.is_null("parent_card_id") && !all.cards.contains(row.integer("parent_card_id")))
      wanted.push_back(row.integer("parent_card_id"));
  };
  for (const auto& row : rows) want_parent(row);
  for (int depth = 0; depth < 32 && !wanted.empty(); ++depth) {
    auto level = std::move(wanted);
    wanted.clear();
    for (auto id : level) {
      if (all.cards.contains(id)) continue;
      auto parent = db.query_one(
          "SELECT id, uuid, title, private, user_id, parent_card_id, created_at FROM cards WHERE id = ?", {id});
      if (!parent) continue;
      want_parent(*parent);
      all.cards.emplace(id, std::move(*parent));
    }
  }
  for (auto& row : db.query(
           "SELECT p.card_id, p.environment_id, p.pipeline_id FROM card_pivots p JOIN cards c ON c.id = p.card_id "
           "WHERE c.enterprise_id = ? AND c.deleted_at IS NULL ORDER BY p.card_id, p.default_environment DESC, p.id",
           {enterprise_id}))
    all.pivots[row.integer("card_id")].push_back(std::move(row));
  for (const auto& row : db.query(
           "SELECT r.card_id, r.user_id FROM responsables r JOIN cards c ON c.id = r.card_id WHERE c.enterprise_id = ? "
           "AND c.private = 1 AND c.deleted_at IS NULL",
           {enterprise_id}))
    all.assignees[row.integer("card_id")].push_back(row.integer("user_id"));
  return all;
}

/// The placements of the card in environments the caller may view; a subtask without any
/// has those of its nearest placed ancestor. Empty when the caller may not see the card.
std::vector<Placement> visible_placements(const Catalogue& all, std::int64_t user_id, const db::Row& card,
                                          const std::map<std::int64_t, Access>& visible) {
  static const std::vector<db::Row> none;
  const std::vector<db::Row>* pivots = &none;
  std::int64_t current = card.integer("id");
  for (int depth = 0; depth < 32; ++depth) {
    if (auto it = all.pivots.find(current); it != all.pivots.end()) {
      pivots = &it->second;
      break;
    }
    auto up = all.cards.find(current);
    if (up == all.cards.end() || up->second.is_null("parent_card_id")) break;
    current = up->second.integer("parent_card_id");
  }
  const auto sees_private = [&](const Access& access) {
    if (access.sees_private_cards() || card.integer("user_id") == user_id) return true;
    auto it = all.assignees.find(card.integer("id"));
    return it != all.assignees.end() && std::find(it->second.begin(), it->second.end(), user_id) != it->second.end();
  };
  std::vector<Placement> out;
  for (const auto& pivot : *pivots) {
    const auto it = visible.find(pivot.integer("environment_id"));
    if (it == visible.end()) continue;
    if (card.integer("private") != 0 && !sees_private(it->second)) continue;
    out.push_back({it->first, it->second.environment.uuid,
                   pivot.is_null("pipeline_id") ? std::nullopt : std::optional{pivot.integer("pipeline_id")}});
  }
  return out;
}

Json search_item(const Catalogue& all, const db::Row& card, const std::vector<Placement>& placements) {
  // The chain of parents, the root first.
  Json parents = Json::array();
  std::int64_t parent = card.is_null("parent_card_id") ? 0 : card.integer("parent_card_id");
  for (int depth = 0; parent != 0 && depth < 32; ++depth) {
    auto it = all.cards.find(parent);
    if (it == all.cards.end()) break;
    const auto& row = it->second;
    parents.insert(parents.begin(),
                   Json{{"id", row.integer("id")}, {"uuid", row.text("uuid")}, {"title", row.text("title")}});
    parent = row.is_null("parent_card_id") ? 0 : row.integer("parent_card_id");
  }
  Json where = Json::array();
  for (const auto& p : placements)
    where.push_back({{"environment_id", p.environment_id},
                     {"environment_uuid", p.environment_uuid},
                     {"pipeline_id", p.pipeline_id ? Json(*p.pipeline_id) : Json(nullptr)}});
  const bool root = parents.empty();
  return Json{{"id", card.integer("id")},
              {"uuid", card.text("uuid")},
              {"title", card.text("title")},
              {"is_private", card.integer("private") != 0},
              {"parent_card_id", card.is_null("parent_card_id") ? Json(nullptr) : Json(card.integer("parent_card_id"))},
              {"root_card_id", root ? Json(card.integer("id")) : parents.front()["id"]},
              {"root_card_uuid", root ? Json(card.text("uuid")) : parents.front()["uuid"]},
              {"parents", parents},
              {"placements", where},
              {"created_at", card.text("created_at")}};
}

/// The live cards of the enterprise whose folded title contains the folded needle, by title.
/// Needles of three characters or more are looked up in the trigram index as a phrase (a
/// plain substring: quotes are doubled, nothing else is special); shorter ones, which the
/// index cannot narrow, are compared over the folded titles it holds.
std::vector<db::Row> matching_cards(db::Connection& db, std::int64_t enterprise_id, const std::string& needle) {
  static const std::string columns =
      "SELECT c.id, c.uuid, c.title, c.private, c.user_id, c.parent_card_id, c.created_at FROM cards c ";
  static const std::string order = " ORDER BY c.title COLLATE NOCASE, c.id";
  // templates' editor cards are opened from the templates menu, never found by search
  static const std::string kNotTemplate = " AND NOT EXISTS (SELECT 1 FROM card_models m WHERE m.card_id = c.id)";
  if (needle.empty())
    return db.query(columns + "WHERE c.enterprise_id = ? AND c.deleted_at IS NULL" + kNotTemplate + order,
                    {enterprise_id});
  const auto characters = std::count_if(needle.begin(), needle.end(),
                                        [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
  if (characters >= 3) {
    std::string phrase = "\"";
    for (char ch : needle) {
      if (ch == '"') phrase.push_back('"');
      phrase.push_back(ch);
    }
    phrase.push_back('"');
    return db.query(columns +
                        "JOIN card_search s ON s.rowid = c.id WHERE card_search MATCH ? AND c.enterprise_id = ? AND "
                        "c.deleted_at IS NULL" +
                        kNotTemplate + order,
                    {phrase, enterprise_id});
  }
  return db.query(columns +
                      "JOIN card_search s ON s.rowid = c.id WHERE instr(s.title, ?) > 0 AND c.enterprise_id = ? AND "
                      "c.deleted_at IS NULL" +
                      kNotTemplate + order,
                  {needle, enterprise_id});
}

}  // namespace

void register_search_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/environment/user", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto enterprise_id = parse_id(http::query_param(c.query, "enterprise_id").value_or(""), "enterprise_id");
    const auto search = search_text(c);
    return ok(c, read(ctx, [&](db::Connection& db) {
                const auto membership = enterprises::require_member_by_id(db, user.id, enterprise_id);
                Json list = Json::array();
                // The whole list without a search text; at most 50 matches with one.
                for (const auto& access : visible_environments(db, user.id, enterprise_id, membership.role,
                                                               search.empty() ? std::nullopt : std::optional{search})) {
                  if (!search.empty() && list.size() >= kEnvironmentResults) break;
                  list.push_back(environment_json(db, access, user.id));
                }
                return Json{{"environments", list}};
              }));
  });

  // The environments where the caller holds at least min_permission (default view), each
  // with its columns: the targets of the creation dialog. The enterprise is the one the
  // window works in (X-Enterprise-Id, else ?enterprise_id, else the caller's current one).
  router.add(Verb::get, "/api/environments/by-permission", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto wanted_text = http::query_param(c.query, "min_permission").value_or("view");
    const auto wanted = parse_level(wanted_text);
    if (!wanted || *wanted == Level::none)
      http::fail_validation(Json{{"min_permission", {"Use view, comment, edit, complete_access ou owner."}}});
    auto hint = http::header(c.request, "X-Enterprise-Id");
    if (hint.empty()) hint = http::query_param(c.query, "enterprise_id").value_or("");
    return ok(
        c, read(ctx, [&](db::Connection& db) {
          std::optional<enterprises::Membership> membership;
          if (hint.empty()) {
            auto row = db.query_one("SELECT current_enterprise_id FROM users WHERE id = ?", {user.id});
            if (!row || row->is_null("current_enterprise_id"))
              http::fail_validation(Json{{"enterprise_id", {"Informe a empresa."}}});
            membership = enterprises::require_member_by_id(db, user.id, row->integer("current_enterprise_id"));
          } else {
            const auto ref = parse_ref(hint, "enterprise_id");
            membership = ref.id ? enterprises::require_member_by_id(db, user.id, *ref.id)
                                : enterprises::require_member(db, user.id, ref.uuid);
          }
          Json list = Json::array();
          for (const auto& access : visible_environments(db, user.id, membership->enterprise_id(), membership->role)) {
            if (!access.at_least(*wanted)) continue;
            Json environment = environment_json(db, access, user.id);
            Json pipelines = Json::array();
            for (const auto& row : pipelines_of(db, access.environment.id)) pipelines.push_back(pipeline_json(row));
            environment["pipelines"] = std::move(pipelines);
            list.push_back(std::move(environment));
          }
          return Json{{"environments", list}};
        }));
  });

  // Runs on a worker: a broad search still walks many cards to decide which the caller sees.
  router.add(Verb::get, "/api/card/all-card/:enterpriseId", [&ctx](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("enterpriseId"), "enterpriseId");
    const auto search = search_text(c);
    std::int64_t page = 1;
    if (auto p = http::query_param(c.query, "page"); p && !p->empty()) page = parse_id(*p, "page");
    return http::Deferred{[&ctx, user, ref, search, page](Context& later) {
      return ok(
          later, read(ctx, [&](db::Connection& db) {
            const auto membership = ref.id ? enterprises::require_member_by_id(db, user.id, *ref.id)
                                           : enterprises::require_member(db, user.id, ref.uuid);
            const auto enterprise_id = membership.enterprise_id();
            std::map<std::int64_t, Access> visible;
            for (auto& access : visible_environments(db, user.id, enterprise_id, membership.role))
              visible.emplace(access.environment.id, std::move(access));
            const auto needle = fold(search);
            auto rows = matching_cards(db, enterprise_id, needle);
            const auto all = catalogue(db, enterprise_id, rows);
            // Visibility is decided per card, so the page is cut from the visible ones.
            const auto first = (page - 1) * kCardsPerPage;
            std::int64_t total = 0;
            Json data = Json::array();
            for (const auto& row : rows) {
              const auto placements = visible_placements(all, user.id, row, visible);
              if (placements.empty()) continue;
              if (total >= first && total < first + kCardsPerPage) data.push_back(search_item(all, row, placements));
              ++total;
            }
            const auto last_page = std::max<std::int64_t>(1, (total + kCardsPerPage - 1) / kCardsPerPage);
            const auto url = [&](std::int64_t n) {
              return "/api/card/all-card/" + std::to_string(enterprise_id) + "?search=" + url_encode(search) +
                     "&page=" + std::to_string(n);
            };
            return Json{{"card",
                         {{"data", data},
                          {"current_page", page},
                          {"last_page", last_page},
                          {"per_page", kCardsPerPage},
                          {"total", total},
                          {"from", data.empty() ? Json(nullptr) : Json(first + 1)},
                          {"to", data.empty() ? Json(nullptr) : Json(first + static_cast<std::int64_t>(data.size()))},
                          {"next_page_url", page < last_page ? Json(url(page + 1)) : Json(nullptr)},
                          {"prev_page_url", page > 1 ? Json(url(page - 1)) : Json(nullptr)}}}};
          }));
    }};
  });
}

}  // namespace kvor::modules::workspace
