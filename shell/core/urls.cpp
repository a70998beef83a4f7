/*
 * Classifies URIs for the shell. scheme_of extracts and lower-cases a scheme, and is_app_origin
 * matches the fixed app origin by exact prefix followed by a boundary character.
 * navigation_allowed, permission_granted and is_external_url are built from those two.
 * deep_links_from filters start-up arguments by scheme, and escape_markup replaces five
 * markup-special characters with entities.
 */
#include "core/urls.hpp"

#include <algorithm>
#include <cctype>

namespace kvor::shell {

std::string scheme_of(std::string_view uri) {
  // The scheme ends at the first colon, so a URI with no colon or a leading colon gives "".
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    // The first character must be a letter; later ones may also be digits, '+', '-' or '.', so
    // "1ab:x" and "a b:x" both give "".
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

bool is_app_origin(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  const auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool navigation_allowed(std::string_view uri) {
  if (is_app_origin(uri)) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  constexpr std::string_view blob = "blob:";
  // A blob URL is allowed only when the text after "blob:" is itself an app-origin URI.
  return uri.substr(0, blob.size()) == blob && is_app_origin(uri.substr(blob.size()));
}

bool permission_granted(PermissionKind kind, std::string_view page_uri) {
  // Every kind other than Microphone is refused whatever the page, and the microphone is refused
  // to any page outside the app origin.
  return kind == PermissionKind::Microphone && is_app_origin(page_uri);
}

bool is_external_url(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme != "http" && scheme != "https") return false;
  return uri.substr(scheme.size(), 3) == "://" && uri.size() > scheme.size() + 3;
}

std::vector<std::string> deep_links_from(const std::vector<std::string>& args,
                                         const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    const auto scheme = scheme_of(arg);
    // The match uses the lower-cased scheme but the argument is kept as given; "kvor:nope" fails
    // the "://" check.
    if (!scheme.empty() && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end() &&
        arg.substr(scheme.size(), 3) == "://")
      out.push_back(arg);
  }
  return out;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  // The output is never shorter than the input, so reserving the input size avoids early
  // reallocations.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace kvor::shell
