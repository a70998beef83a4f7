/*
 * Turns the update service's answer into a Release and puts versions in order. update_endpoint
 * fills in the address template. parse_manifest checks the JSON body, reads version, notes and
 * pub_date, then takes url and signature from the top level or from this platform's entry,
 * checking version with parse_version and pub_date with is_rfc3339. parse_version splits a
 * semantic version into three numbers and its pre-release identifiers, which compare_versions and
 * is_newer then order. None of these functions keeps state between calls.
 */
#include "core/update_manifest.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kvor::shell {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching again from just past the inserted text means a replacement is not rescanned within
  // the same call.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Leading zeros are refused, as in semantic versions ("01" fails, "0" passes), and so is a value
// too large for unsigned long long, which from_chars reports as an error.
std::optional<unsigned long long> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long n = 0;
  if (std::from_chars(s.data(), s.data() + s.size(), n).ec != std::errc{}) return std::nullopt;
  return n;
}

// Always yields at least one part: an empty input gives one empty part, and "a..b" gives "a", ""
// and "b", which lets parse_version refuse empty identifiers.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A key that is present but not a string counts as absent, so the caller reports it as missing.
const Json* text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

std::string update_endpoint(std::string_view templ, std::string_view target, std::string_view arch,
                            std::string_view current_version) {
  std::string url{templ};
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

std::variant<Release, std::string> parse_manifest(std::string_view body, std::string_view platform_key) {
  // Parsing without exceptions: a body that is not JSON, such as an HTML error page, is caught by
  // the is_discarded check.
  Json raw = Json::parse(body, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) return std::string{"the updater response is not a JSON object"};
  Release release;
  const Json* version = text_field(raw, "version");
  if (!version) return std::string{"the `version` field was not set on the updater response"};
  release.version = version->get<std::string>();
  // Versions may be written with a leading "v".
  if (release.version.starts_with('v')) release.version.erase(0, 1);
  // The error quotes the text as it was sent, leading "v" included, while the stored version has
  // the "v" removed.
  if (!parse_version(release.version))
    return "invalid value for `version`: " + version->get<std::string>() + " is not a semantic version";
  if (const Json* notes = text_field(raw, "notes")) release.notes = notes->get<std::string>();
  // A null pub_date is treated as absent, but any other value that is not a well-formed string
  // refuses the whole manifest.
  if (auto it = raw.find("pub_date"); it != raw.end() && !it->is_null()) {
    if (!it->is_string() || !is_rfc3339(it->get<std::string>()))
      return "invalid value for `pub_date`: " + it->dump() + " is not an RFC 3339 date-time";
    release.pub_date = it->get<std::string>();
  }

  // Dynamic form at the top; otherwise the static form's entry for this platform.
  const Json* source = &raw;
  // The top level is used whenever url or signature appears there, even if platforms also exists.
  // Only when both are absent is the platform's entry taken. A missing entry leaves no source and
  // gives kMissingUrl. An absent platforms object leaves the top level in place, which then also
  // lacks url.
  if (!raw.contains("url") && !raw.contains("signature")) {
    auto platforms = raw.find("platforms");
    if (platforms != raw.end() && platforms->is_object()) {
      auto entry = platforms->find(std::string{platform_key});
      source = entry != platforms->end() && entry->is_object() ? &*entry : nullptr;
    }
  }
  const Json* url = source ? text_field(*source, "url") : nullptr;
  if (!url) return std::string{kMissingUrl};
  const Json* signature = text_field(*source, "signature");
  if (!signature) return std::string{kMissingSignature};
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  // The whole parsed object is kept, so the page receives the manifest unchanged.
  release.raw = std::move(raw);
  return release;
}

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata after the first "+" plays no part in order, but an empty one such as "1.0.0+"
  // is refused.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (plus + 1 == text.size()) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  std::string_view core = text;
  // Everything after the first "-" is pre-release, so "1.0.0-a-b" has the single identifier "a-b".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
        return std::nullopt;
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  const auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  auto major = number(parts[0]), minor = number(parts[1]), patch = number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A pre-release is older than its release.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Numeric identifiers carry no leading zeros, so the longer one is larger and equal lengths
      // compare as text. For example, "11" beats "2" on length alone, and no identifier is ever
      // converted to a number.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // When all shared identifiers match, the one with more identifiers is newer: 1.0.0-alpha is
  // older than 1.0.0-alpha.1.
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

bool is_newer(std::string_view candidate, std::string_view running) {
  auto a = parse_version(candidate), b = parse_version(running);
  // If either the candidate or the running version cannot be parsed, no update is reported.
  return a && b && compare_versions(*a, *b) > 0;
}

bool is_rfc3339(std::string_view t) {
  // YYYY-MM-DD[Tt ]HH:MM:SS[.frac](Z|z|±HH:MM)
  auto digits = [&](std::size_t at, std::size_t n) { return at + n <= t.size() && all_digits(t.substr(at, n)); };
  auto value = [&](std::size_t at, std::size_t n) {
    int v = 0;
    std::from_chars(t.data() + at, t.data() + at + n, v);
    return v;
  };
  // Twenty characters is the shortest accepted form, "YYYY-MM-DDTHH:MM:SSZ", so indices 0 to 19
  // can be read without further bounds checks.
  if (t.size() < 20 || !digits(0, 4) || t[4] != '-' || !digits(5, 2) || t[7] != '-' || !digits(8, 2)) return false;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!digits(11, 2) || t[13] != ':' || !digits(14, 2) || t[16] != ':' || !digits(17, 2)) return false;
  const int month = value(5, 2), day = value(8, 2);
  // The day is limited to 31 whatever the month, and seconds may be 60, for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || value(11, 2) > 23 || value(14, 2) > 59 || value(17, 2) > 60)
    return false;
  std::size_t at = 19;
  // A fraction, when present, needs at least one digit and may have any length.
  if (t[at] == '.') {
    const auto start = ++at;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
    if (at == start) return false;
  }
  const std::string_view zone = t.substr(at);
  if (zone == "Z" || zone == "z") return true;
  // An offset must be exactly "±HH:MM". digits() and value() take absolute positions, hence at + 1
  // and at + 4.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(at + 1, 2) && zone[3] == ':' &&
         digits(at + 4, 2) && value(at + 1, 2) <= 23 && value(at + 4, 2) <= 59;
}

}  // namespace kvor::shell
