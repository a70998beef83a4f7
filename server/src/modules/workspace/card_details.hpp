#pragma once
// The plan limits a card write checks (the limits of the enterprise's plan, by key).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "db/database.hpp"
#include "http/types.hpp"

namespace kvor::modules::workspace {

/// The task templates of an environment: list, save a task as one, default, apply, delete.
void register_card_model_routes(http::Router& router, app::ServerContext& ctx);

/// The enterprise plan's limit for a key; nullopt for unlimited.
std::optional<std::int64_t> plan_limit(db::Connection& db, std::int64_t enterprise_id, std::string_view key);
/// Refuses (403 PLAN_LIMIT_REACHED, with the limit entry) when a task holding `usage`
/// assignees would go past the plan's limit by taking `adding` more.
void check_assignee_limit(db::Connection& db, std::int64_t enterprise_id, std::int64_t usage, std::int64_t adding);

/// A phone number as stored: its digits only, "" for none. Spaces, dashes, dots, brackets and
/// one leading "+" are dropped; anything else, or a count of digits other than 0 or 10..15,
/// is not a phone number (nullopt).
std::optional<std::string> phone_digits(std::string_view text);

/// The newest `limit` comments of a card before the comment id `before` (all when none),
/// oldest first: {data, next_cursor}.
http::Json card_comments(db::Connection& db, std::int64_t card_id, std::int64_t limit,
                         std::optional<std::int64_t> before = std::nullopt);

}  // namespace kvor::modules::workspace
