#pragma once
// The enterprise home's summary for the signed-in user: counts of their open items, the
// agenda of items due soon and the urgent ones, computed from the boards they can see.
#include "app/context.hpp"

namespace kvor::modules::home {

void register_routes(http::Router& router, app::ServerContext& ctx);

/// Most assigned cards read for one summary; most items in the agenda and the priorities.
inline constexpr int kMaxScannedCards = 2000;
inline constexpr std::size_t kMaxAgendaItems = 20;
inline constexpr std::size_t kMaxPriorityItems = 10;
/// Items due up to this many days ahead (and every overdue one) form the agenda.
inline constexpr int kAgendaDays = 7;

}  // namespace kvor::modules::home
