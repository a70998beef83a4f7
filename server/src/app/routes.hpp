#pragma once
#include "app/context.hpp"

namespace kvor::app {

/// Every resource module's routes on the main API.
void register_main_api(http::Router& router, ServerContext& ctx);
/// The payments API's routes (its own port).
void register_payments_api(http::Router& router, ServerContext& ctx);

}  // namespace kvor::app
