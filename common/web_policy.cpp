/*
 * Builds the security headers that the web client's page is served with. configured_peers turns
 * build settings into origins through origin_of and socket_origin. content_security_policy starts
 * the script and connect lists at 'self' and grows them with add_source, which drops any source
 * holding a character that could end a directive or add a keyword, and skips repeats. page_headers
 * pairs that policy with three fixed headers.
 */
#include "common/web_policy.hpp"

#include <algorithm>
#include <array>

#include "common/web_settings.hpp"

namespace kvor::web {

namespace {

/// A source is added only when it cannot end a directive or add a keyword of its own.
bool plain_source(std::string_view source) {
  return !source.empty() && std::all_of(source.begin(), source.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == ':' ||
           ch == '/' || ch == '-' || ch == '[' || ch == ']' || ch == '*';
  });
}

void add_source(std::string& list, std::string_view source) {
  if (!plain_source(source)) return;
  // skip a repeat so that "http://a:1" is not listed twice when two peers share it
  std::string_view rest = list;
  while (!rest.empty()) {
    auto space = rest.find(' ');
    if (rest.substr(0, space) == source) return;
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  list += ' ';
  list += source;
}

std::string url_host(std::string_view host) {
  if (host == "0.0.0.0" || host == "::" || host == "[::]") return "*";
  // A colon with no leading bracket marks a bare IPv6 address: "::1" becomes "[::1]", while
  // "[::1]" is left alone.
  if (host.find(':') != std::string_view::npos && host.front() != '[') return "[" + std::string{host} + "]";
  return std::string{host};
}

// The desktop shell's loopback responder: a page in a plain browser asks it whether the
// desktop application runs on this machine.
constexpr std::string_view kDesktopResponder = "http://127.0.0.1:49200";
constexpr std::string_view kTagManager = "https://www.googletagmanager.com";
constexpr std::array<std::string_view, 3> kAnalyticsPeers{
    "https://*.googletagmanager.com", "https://*.google-analytics.com", "https://*.analytics.google.com"};

}  // namespace

Peers configured_peers() {
  return Peers{origin_of(build::kApiUrl), origin_of(build::kPaymentsApiUrl),
               socket_origin(build::kPushHost, build::kPushPort, build::kPushTls), build::kOutsideScripts};
}

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  // A URL starting with "://" has no scheme and also yields "".
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string{url.substr(0, host_end)};
}

std::string socket_origin(std::string_view host, int port, bool tls) {
  return std::string{tls ? "wss://" : "ws://"} + url_host(host) + ":" + std::to_string(port);
}

std::string http_origin(std::string_view host, int port) {
  return "http://" + url_host(host) + ":" + std::to_string(port);
}

std::string content_security_policy(const Peers& peers) {
  std::string scripts = "'self'";
  std::string connect = "'self'";
  add_source(connect, peers.api);
  add_source(connect, peers.payments);
  add_source(connect, peers.push);
  // The responder is listed whatever the peers are.
  add_source(connect, kDesktopResponder);
  if (peers.outside_scripts) {
    add_source(scripts, kTagManager);
    for (auto peer : kAnalyticsPeers) add_source(connect, peer);
  }
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https: http:; media-src 'self' data: blob: https: http:; "
         "font-src 'self' data:; connect-src " +
         connect + "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

std::vector<Header> page_headers(const Peers& peers) {
  return {{"Content-Security-Policy", content_security_policy(peers)},
          {"Referrer-Policy", "no-referrer"},
          {"X-Frame-Options", "DENY"},
          {"X-Content-Type-Options", "nosniff"}};
}

}  // namespace kvor::web
