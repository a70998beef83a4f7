#pragma once
// Enterprise context: the caller's enterprises, creation, switching, the last enterprise,
// roles. Every enterprise named by a request is checked against the caller's membership.
#include "app/context.hpp"

namespace kvor::modules::enterprises {

void register_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::enterprises
