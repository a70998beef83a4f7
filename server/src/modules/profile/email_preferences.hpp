#pragma once
// Which e-mails a user receives from one enterprise: the address, the items per e-mail, the
// summaries and their times, and the work and collaboration alerts. Every field is checked
// against its own list of values; a partial record merges into the stored one.
#include <optional>
#include <string>

#include "app/context.hpp"
#include "http/types.hpp"

namespace kvor::modules::profile {

/// The record a user who never chose anything gets.
http::Json default_email_preferences();

/// The field errors of a partial record ("field" → [text]); empty when every field is known
/// and holds an allowed value.
http::Json email_preference_errors(const http::Json& partial);

void register_email_preference_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::profile
