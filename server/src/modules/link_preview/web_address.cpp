/*
 * Parses http(s) URLs into a normalised WebUrl, resolves references against a base and classifies
 * IP addresses for fetching. Every resolve_reference branch except the fragment-only one builds an
 * absolute string and passes it back through parse_web_url, so each URL it returns passes the same
 * checks. fetchable_address dispatches to the IPv4 or IPv6 test, and IPv6 forms that embed an IPv4
 * address are unwrapped and checked against the IPv4 table.
 */
#include "modules/link_preview/web_address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kvor::modules::link_preview {

namespace ip = boost::asio::ip;

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Tested after lower-casing, so any byte of 0x80 or above in a host is refused.
bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

unsigned short default_port(std::string_view scheme) {
  return scheme == "https" ? 443 : 80;
}

/// Bytes outside printable ASCII in a path or query are percent-encoded, as a browser sends them.
std::string encode_target(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool in_v4(std::uint32_t address, std::uint32_t network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == (network & mask);
}

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

bool fetchable_v4(std::uint32_t a, bool allow_loopback) {
  if (in_v4(a, v4(127, 0, 0, 0), 8)) return allow_loopback;
  struct Net {
    std::uint32_t network;
    int prefix;
  };
  static constexpr std::array<Net, 15> kRefused = {{
      {v4(0, 0, 0, 0), 8},         // "this network", unspecified
      {v4(10, 0, 0, 0), 8},        // private
      {v4(100, 64, 0, 0), 10},     // carrier-grade NAT (also a cloud metadata address)
      {v4(169, 254, 0, 0), 16},    // link-local, cloud metadata at 169.254.169.254
      {v4(172, 16, 0, 0), 12},     // private
      {v4(192, 0, 0, 0), 24},      // protocol assignments
      {v4(192, 0, 2, 0), 24},      // documentation
      {v4(192, 88, 99, 0), 24},    // 6to4 relays
      {v4(192, 168, 0, 0), 16},    // private
      {v4(198, 18, 0, 0), 15},     // benchmarking
      {v4(198, 51, 100, 0), 24},   // documentation
      {v4(203, 0, 113, 0), 24},    // documentation
      {v4(224, 0, 0, 0), 4},       // multicast
      {v4(240, 0, 0, 0), 4},       // reserved and broadcast
      {v4(168, 63, 129, 16), 32},  // a cloud host's metadata and agent service
  }};
  return std::none_of(kRefused.begin(), kRefused.end(), [a](const Net& n) { return in_v4(a, n.network, n.prefix); });
}

std::uint32_t v4_at(const ip::address_v6::bytes_type& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

bool fetchable_v6(const ip::address_v6& address, bool allow_loopback) {
  // A v4-mapped address keeps the caller's allow_loopback, while the NAT64 and 6to4 unwrappings
  // below pass false, so loopback is never reached through them.
  if (address.is_v4_mapped()) return fetchable_v4(v4_at(address.to_bytes(), 12), allow_loopback);
  if (address.is_loopback()) return allow_loopback;
  const auto b = address.to_bytes();
  // 64:ff9b::/96 translates to the IPv4 address in its last four bytes.
  static constexpr std::array<unsigned char, 12> kNat64 = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::equal(kNat64.begin(), kNat64.end(), b.begin())) return fetchable_v4(v4_at(b, 12), false);
  // Only global unicast (2000::/3) is public; that leaves out ::, IPv4-compatible forms,
  // unique-local (fc00::/7, where a cloud metadata address lives), link-local and multicast.
  if ((b[0] & 0xe0) != 0x20) return false;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) return false;  // Teredo tunnels
  if (b[0] == 0x20 && b[1] == 0x02) return fetchable_v4(v4_at(b, 2), false);       // 6to4 wraps an IPv4 address
  return true;
}

}  // namespace

std::string WebUrl::text() const {
  std::string out = scheme + "://";
  out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != default_port(scheme)) out += ":" + std::to_string(port);
  return out + target;
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
  if (text.empty() || text.size() > kMaxUrlChars) return std::nullopt;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  const auto colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  WebUrl url;
  for (char c : text.substr(0, colon)) url.scheme += lower(c);
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // user info hides the real host

  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    boost::system::error_code ec;
    auto literal = ip::make_address_v6(std::string{authority.substr(1, close - 1)}, ec);
    // Zone ids are refused, and the host is stored in make_address_v6's canonical text form.
    if (ec || literal.scope_id() != 0) return std::nullopt;
    url.host = literal.to_string();
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    // The first ':' splits off the port. "a:b:c" leaves port text "b:c", which then fails the
    // digit check.
    const auto port_colon = authority.find(':');
    std::string_view host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port_text = authority.substr(port_colon + 1);
    if (host.empty() || host.size() > 253) return std::nullopt;
    for (char c : host) {
      const char l = lower(c);
      if (!host_char(l)) return std::nullopt;
      url.host += l;
    }
  }
  if (url.host.empty()) return std::nullopt;
  url.port = default_port(url.scheme);
  if (!port_text.empty()) {
    // At most five digits keeps stoul from overflowing; 0 and values above 65535 are refused.
    if (port_text.size() > 5 ||
        !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const auto port = std::stoul(std::string{port_text});
    if (port == 0 || port > 65535) return std::nullopt;
    url.port = static_cast<unsigned short>(port);
  }
  tail = tail.substr(0, tail.find('#'));
  url.target = encode_target(tail);
  if (url.target.empty() || url.target.front() != '/') url.target.insert(0, "/");
  return url;
}

std::optional<WebUrl> resolve_reference(const WebUrl& base, std::string_view reference) {
  std::string ref;
  for (char c : reference)
    if (c != '\t' && c != '\n' && c != '\r') ref += c;
  const auto first = ref.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  ref = ref.substr(first, ref.find_last_not_of(' ') - first + 1);
  if (ref.size() > kMaxUrlChars) return std::nullopt;

  const auto scheme_end = ref.find(':');
  const auto path_start = ref.find_first_of("/?#");
  // The reference counts as absolute when a ':' comes before any '/', '?' or '#'. So "mailto:x"
  // gives nullopt, while "a/b:c" is treated as a relative path.
  if (scheme_end != std::string::npos && (path_start == std::string::npos || scheme_end < path_start))
    return parse_web_url(ref);  // an absolute reference: only http(s) passes
  // A scheme-relative reference takes the base's scheme.
  if (ref.rfind("//", 0) == 0) return parse_web_url(base.scheme + ":" + ref);

  WebUrl origin = base;
  origin.target.clear();
  const std::string root = origin.text();
  const std::string path = base.target.substr(0, base.target.find('?'));
  if (ref.front() == '/') return parse_web_url(root + ref);
  if (ref.front() == '?') return parse_web_url(root + path + ref);
  // A fragment-only reference points back at the base itself.
  if (ref.front() == '#') return base;
  // Appends the reference to the base's directory, with dot segments left as they are. Base target
  // "/blog/post?id=1" and reference "img/a.png" give "/blog/img/a.png".
  return parse_web_url(root + path.substr(0, path.rfind('/') + 1) + ref);
}

bool fetchable_address(const ip::address& address, bool allow_loopback) {
  // to_uint yields the same octet order that v4() packs, so the table comparisons line up.
  if (address.is_v4()) return fetchable_v4(address.to_v4().to_uint(), allow_loopback);
  return fetchable_v6(address.to_v6(), allow_loopback);
}

}  // namespace kvor::modules::link_preview
