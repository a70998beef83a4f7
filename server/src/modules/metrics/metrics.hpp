#pragma once
// Public figures for the sign-in screen. GET /api/metrics/system-card-count answers
// {"system_card_count": n} without authentication; the screen polls it every few seconds, so
// the count is read from the database at most once per refresh interval.
#include <chrono>

#include "app/context.hpp"

namespace kvor::modules::metrics {

inline constexpr std::chrono::seconds kRefresh{5};

void register_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::metrics
