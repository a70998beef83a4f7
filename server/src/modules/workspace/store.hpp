#pragma once
// Workspace records as stored and as the client reads them, and the ordering of cards in a
// column. Everything runs inside the caller's database lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/workspace/access.hpp"

namespace kvor::workspace {

/// Card fields everybody sees on the board; the native keys of the field-visibility map.
extern const std::vector<std::pair<std::string, std::string>> kNativeFields;  // key, label
bool valid_view_option(std::string_view option);

Json environment_json(db::Connection& db, const Access& access, std::int64_t user_id);
Json pipeline_json(const db::Row& row);
/// The number of the last event published on the environment's channel.
std::int64_t event_seq(db::Connection& db, std::int64_t environment_id);
std::optional<db::Row> find_pipeline(db::Connection& db, std::int64_t id);
/// The environment's columns by sort (hidden ones included).
std::vector<db::Row> pipelines_of(db::Connection& db, std::int64_t environment_id);
Json input_json(db::Connection& db, const db::Row& row);
Json label_json(const db::Row& row);

/// Full card records for the ids, in the same order; missing ids are left out.
std::vector<Json> cards_json(db::Connection& db, const std::vector<std::int64_t>& ids, std::int64_t viewer_id);
Json card_json(db::Connection& db, std::int64_t card_id, std::int64_t viewer_id);
/// A board item: the placement with the card embedded.
Json item_json(const db::Row& pivot, Json card);
std::optional<db::Row> find_pivot(db::Connection& db, std::int64_t pivot_id);
/// The card's placement in an environment.
std::optional<db::Row> pivot_of(db::Connection& db, std::int64_t card_id, std::int64_t environment_id);

/// Records one change of a card and returns the entry as the client reads it:
/// {id, history_id, card_id, type, user_id, user, params {field, old_value, new_value}, created_at}.
Json append_history(db::Connection& db, std::int64_t card_id, std::int64_t user_id, std::string_view type,
                    std::string_view field, const Json& old_value, const Json& new_value);
/// The card's history, newest first.
Json card_history(db::Connection& db, std::int64_t card_id, std::int64_t limit);

/// A live card (not in the trash) by id or uuid, or 404.
db::Row require_card(db::Connection& db, const Ref& ref);

// ---- column pages -----------------------------------------------------------------------

struct PageQuery {
  std::int64_t page = 1;
  std::int64_t per_page = 20;
  bool descending = false;
  std::string sort_by = "sort";  // one of kSortFields
  std::optional<std::string> search;
  std::optional<std::string> responsible, priority, tags, status, created_by;  // JSON arrays
  bool no_tags = false;
  std::optional<std::string> due_from, due_to;  // yyyy-MM-dd
  /// Continue after the item a cursor names (see read_cursor); page is ignored then.
  std::optional<std::int64_t> after_pivot;
  std::int64_t after_offset = 0;
};

/// Reads an opaque cursor ("after") into the query. A cursor is only valid for the order it
/// was issued for; anything malformed or issued for another order is refused with 400.
void read_cursor(PageQuery& query, std::string_view cursor);

/// Reads paging, order, search and the bracketed filters of a query string. Unknown sort
/// fields and orders are refused with 422, never put into SQL.
PageQuery read_page_query(std::string_view query, std::string_view page_param, std::int64_t default_per_page);

/// {data: [board item], total, current_page, last_page, per_page, next_cursor, has_more} of one
/// column as the caller sees it (private cards the caller may not see are left out).
/// next_cursor continues after the last item of this page (null on the last page).
Json column_page(db::Connection& db, const Access& access, std::int64_t user_id, std::int64_t pipeline_id,
                 const PageQuery& query);

// ---- positions --------------------------------------------------------------------------

/// Placements of a column that hold a position, in order.
std::vector<std::int64_t> column_order(db::Connection& db, std::int64_t pipeline_id);
/// Gives the placements positions 0..n-1 in the given order (all of the column's positioned
/// placements must be listed).
void write_order(db::Connection& db, std::int64_t pipeline_id, const std::vector<std::int64_t>& pivots);
/// Places a new or positionless placement into a column at index (clamped; the end when negative).
std::int64_t place(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id, std::int64_t index);
/// Moves a placement to index of another (or the same) column; returns the final index.
std::int64_t move(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id, std::int64_t index);
/// Moves a placement into a column right after the placement `after` (or, without one, right
/// before `before`; both must be positioned in that column); returns the final index.
std::int64_t move_beside(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id,
                         std::optional<std::int64_t> after, std::optional<std::int64_t> before);
/// The index of a positioned placement in its column.
std::int64_t index_in_column(db::Connection& db, std::int64_t pivot_id);
/// Takes a placement out of its column's order (the card went to the trash).
void unplace(db::Connection& db, std::int64_t pivot_id);

/// Creates a card with its placement; used by the endpoints and the seeds.
struct NewCard {
  std::int64_t enterprise_id = 0;
  std::int64_t environment_id = 0;
  std::optional<std::int64_t> pipeline_id;
  std::int64_t user_id = 0;
  std::string title;
  std::optional<std::string> description, annotation, priority, due_date, date;
  std::optional<std::int64_t> parent_card_id;
  bool checklist = false;
  bool is_private = false;
  bool top = false;
};
struct CreatedCard {
  std::int64_t card_id = 0;
  std::int64_t pivot_id = 0;  // 0 without a placement
  std::int64_t position = -1;
};
CreatedCard create_card(db::Connection& db, const NewCard& card);

std::int64_t create_environment(db::Connection& db, std::int64_t enterprise_id, std::int64_t creator,
                                const std::string& name, const std::string& privacy = "public",
                                const std::string& photo = "", const std::string& color = "");
/// Creates a column at the end, or with the given sort value (columns created together with
/// explicit sorts keep that order whatever order the requests arrive in).
std::int64_t create_pipeline(db::Connection& db, std::int64_t environment_id, const std::string& name,
                             const std::string& color = "", const std::string& photo = "", bool hide = false,
                             std::optional<std::int64_t> sort = std::nullopt);

}  // namespace kvor::workspace
