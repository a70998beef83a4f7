#pragma once
// The signed-in user's own profile: names, about, address, company and time zone, and the
// avatar colour the user shows with in each of their enterprises.
#include <string_view>

#include "app/context.hpp"

namespace kvor::modules::profile {

void register_routes(http::Router& router, app::ServerContext& ctx);

/// Whether `zone` names a zone of the time-zone database ("America/Sao_Paulo", "UTC").
/// Only plain zone names are accepted: letters, digits, "_", "-", "+" and up to two "/".
bool known_time_zone(std::string_view zone);

/// "#rgb" or "#rrggbb" in hex digits.
bool hex_colour(std::string_view colour);

}  // namespace kvor::modules::profile
