#pragma once
// The signed-in user's interface preferences: theme and language kept on the user's row
// (each change is broadcast as user.preference.updated on private-user.<id> to the user's
// other windows), and the per-enterprise layout preferences map of each member.
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"

namespace kvor::modules::preferences {

void register_routes(http::Router& router, app::ServerContext& ctx);

/// "light", "dark" or "system"; nullopt for anything else.
std::optional<std::string> valid_theme(std::string_view value);
/// The stored spelling of a supported language ("pt_BR" or "en") for any accepted spelling
/// ("pt-BR", "pt_br", "EN", "en-US"); nullopt for anything else.
std::optional<std::string> stored_language(std::string_view value);

/// Largest serialised enterprise preferences map accepted, in bytes.
inline constexpr std::size_t kMaxEnterprisePreferencesBytes = 16 * 1024;

}  // namespace kvor::modules::preferences
