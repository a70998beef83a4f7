#pragma once
// Small URL rules shared by the bridge, the navigation policy and the services.
#include <string>
#include <string_view>
#include <vector>

namespace kvor::shell {

inline constexpr std::string_view kAppOrigin = "kvor-app://localhost";
inline constexpr std::string_view kEntryUrl = "kvor-app://localhost/index.html";

/// True when the URI is a page of the app origin "kvor-app://localhost" (no user info,
/// no port, exact host).
bool is_app_origin(std::string_view uri);

/// True when the main view may navigate to the URI: the app origin, or the blank and
/// blob documents the app itself creates. Everything else is opened outside.
bool navigation_allowed(std::string_view uri);

/// What a page asks permission for.
enum class PermissionKind { Microphone, Camera, Screen, Other };

/// Only the app's own page gets the microphone (audio messages); everything else is denied.
bool permission_granted(PermissionKind kind, std::string_view page_uri);

/// The lower-cased scheme of a URI, or "" when it has none.
std::string scheme_of(std::string_view uri);

/// True for the schemes the URL opener hands to the system: http, https, mailto, tel.
bool is_external_url(std::string_view uri);

/// The start-up arguments that are deep links of one of `schemes` ("kvor"), in order.
std::vector<std::string> deep_links_from(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

/// Escapes &, <, >, " and ' so that a text shows as itself where markup is read.
std::string escape_markup(std::string_view text);

}  // namespace kvor::shell
