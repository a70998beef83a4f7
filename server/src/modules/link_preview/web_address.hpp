#pragma once
// Web addresses the link-preview fetcher may visit: http or https URLs parsed into their
// parts, relative references (redirect targets, image paths) resolved against a page, and
// the test of a resolved IP address against the networks a server-side fetch must never
// reach (this host, private and shared networks, link-local and cloud metadata addresses,
// multicast and reserved space, IPv6 forms that embed any of those).
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kvor::modules::link_preview {

inline constexpr std::size_t kMaxUrlChars = 2048;

struct WebUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 literal without its brackets
  unsigned short port = 0;
  std::string target;  // path and query, at least "/"; the fragment is dropped

  [[nodiscard]] std::string text() const;  // the URL written back out
};

/// An absolute http(s) URL; nullopt for other schemes, user info, a bad host or port, spaces,
/// control characters, or more than kMaxUrlChars.
std::optional<WebUrl> parse_web_url(std::string_view text);

/// A reference found on or sent by `base` (absolute, "//host/…", "/path" or "path"),
/// resolved to an absolute http(s) URL; nullopt for any other scheme or a bad reference.
std::optional<WebUrl> resolve_reference(const WebUrl& base, std::string_view reference);

/// Whether a fetch may connect to address: a public unicast address, or a loopback one when
/// allow_loopback is set (tests serve their pages on 127.0.0.1).
bool fetchable_address(const boost::asio::ip::address& address, bool allow_loopback);

}  // namespace kvor::modules::link_preview
