/*
 * Builds the Content-Security-Policy text for the embedded page. origin_of cuts a URL down to its
 * scheme and authority, and content_security_policy puts the API origin, the payments origin and
 * the push socket address into connect-src, next to fixed directives.
 */
#include "core/csp.hpp"

namespace kvor::shell {

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  // A URL with no "://", or with nothing before it, has no origin and gives "".
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string{url.substr(0, host_end)};
}

std::string content_security_policy(const CspSources& s) {
  const std::string push =
      std::string{s.push_tls ? "wss://" : "ws://"} + std::string{s.push_host} + ":" + std::to_string(s.push_port);
  std::string connect = "'self' " + origin_of(s.api_url);
  // A payments URL that has no origin adds nothing, so connect-src then lists only the API origin
  // and the push socket.
  if (auto payments = origin_of(s.payments_api_url); !payments.empty()) connect += " " + payments;
  connect += " " + push;
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https: http:; media-src 'self' data: blob: https: http:; "
         "font-src 'self' data:; connect-src " +
         connect + "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

}  // namespace kvor::shell
