#pragma once
// The security policy of the web client's page. Every program that serves the page (the
// shell's app scheme and the stand-in server) takes its headers from here, so that the page
// runs under the same rules wherever it is loaded.
#include <string>
#include <string_view>
#include <vector>

namespace kvor::web {

/// The peers the page may reach besides its own origin.
struct Peers {
  std::string api;       // origin of the REST API, e.g. "http://127.0.0.1:8787"
  std::string payments;  // origin of the payments API
  std::string push;      // origin of the push socket, e.g. "ws://127.0.0.1:8787"
  /// The tag manager and analytics scripts a page in a plain browser loads when configured.
  bool outside_scripts = false;
};

/// The peers as the web client was configured at build time.
Peers configured_peers();

/// "scheme://host[:port]" of a URL, or "" when it has none.
std::string origin_of(std::string_view url);

/// "ws[s]://host:port"; an IPv6 address is put in brackets, and a wildcard listen
/// address ("0.0.0.0", "::") becomes the "*" host.
std::string socket_origin(std::string_view host, int port, bool tls);

/// "http://host:port" with the same host rules as socket_origin.
std::string http_origin(std::string_view host, int port);

/// The Content-Security-Policy: scripts and styles from the page's own origin only (no
/// inline script, no eval), connections to the given peers only, no plugins, no <base>,
/// never inside a frame.
std::string content_security_policy(const Peers& peers);

struct Header {
  std::string_view name;
  std::string value;
};

/// Every security header a file of the web client is served with: the policy above, no
/// referrer sent to other sites, no framing, no content sniffing.
std::vector<Header> page_headers(const Peers& peers);

}  // namespace kvor::web
