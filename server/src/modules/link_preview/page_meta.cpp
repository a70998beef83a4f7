/*
 * Pulls preview fields out of raw HTML in one forward scan. read_page_meta walks the tags,
 * skipping comments and the contents of script, style, template and noscript. It keeps the first
 * title text, the first value of each meta key, and the first icon and apple-touch-icon hrefs. It
 * then picks values through priority lists, sending texts through clean_text (built on
 * decode_entities and append_utf8) and addresses through decode_entities and resolve_reference. It
 * is a tokenizer, not a parser: a tag is '<' followed by letters, and only the listed elements are
 * interpreted.
 */
#include "modules/link_preview/page_meta.hpp"

#include <map>
#include <optional>

namespace kvor::modules::link_preview {

namespace {

// Lowers ASCII letters only; every other byte, UTF-8 included, passes through unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// Where needle (lower case) starts in text at or after from, ignoring case; npos when absent.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
  // The needle must already be lower case, since only the text side is lowered.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// NUL, values above 0x10FFFF and surrogates become U+FFFD. For example, 0x2014 is written as the
// three bytes E2 80 94.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Handles a short fixed set of named entities plus decimal and hex numeric references. Anything
// unrecognised keeps its '&', and the characters after it are copied as ordinary text.
std::string decode_entities(std::string_view text) {
  static const std::map<std::string, std::uint32_t, std::less<>> kNamed = {
      {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},     {"apos", '\''},   {"nbsp", 0xA0},
      {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"copy", 0xA9},    {"reg", 0xAE},    {"laquo", 0xAB},
      {"raquo", 0xBB},   {"rsquo", 0x2019}, {"lsquo", 0x2018},  {"rdquo", 0x201D}, {"ldquo", 0x201C}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto semi = text.find(';', i);
    // An entity name may run to at most nine characters before its ';'. Past that, or with no ';'
    // at all, the '&' stays literal.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    std::string_view name = text.substr(i + 1, semi - i - 1);
    std::optional<std::uint32_t> cp;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      // Allowing at most seven digits keeps value inside 32 bits, as with 0xFFFFFFF or 9999999.
      // Values above 0x10FFFF still become U+FFFD in append_utf8. For example, "&#x1F600;" gives
      // 0x1F600 and four bytes.
      bool ok = !digits.empty() && digits.size() <= 7;
      for (char c : digits) {
        int d = (c >= '0' && c <= '9') ? c - '0' : hex && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
        if (d < 0)
          ok = false;
        else
          value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (ok) cp = value;
    } else if (auto it = kNamed.find(name); it != kNamed.end()) {
      cp = it->second;
    }
    if (!cp) {
      out += '&';
      continue;
    }
    append_utf8(out, *cp);
    // Setting i to the ';' lets the loop's increment step past the whole entity.
    i = semi;
  }
  return out;
}

/// Entities decoded, control characters and runs of white space made one space, trimmed,
/// and cut to max_bytes without splitting a UTF-8 sequence.
std::string clean_text(std::string_view raw, std::size_t max_bytes) {
  const std::string decoded = decode_entities(raw);
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const auto c = static_cast<unsigned char>(decoded[i]);
    const bool nbsp = c == 0xC2 && i + 1 < decoded.size() && static_cast<unsigned char>(decoded[i + 1]) == 0xA0;
    if (c < 0x20 || c == 0x7f || nbsp) {
      if (nbsp) ++i;
      gap = true;
      continue;
    }
    if (c == ' ') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += static_cast<char>(c);
    if (out.size() > max_bytes + 4) break;
  }
  if (out.size() > max_bytes) {
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "…";
  }
  return out;
}

using Attributes = std::map<std::string, std::string, std::less<>>;

/// Reads the attributes of a tag from just after its name; returns them and moves pos past '>'.
Attributes read_attributes(std::string_view html, std::size_t& pos) {
  Attributes attrs;
  while (pos < html.size()) {
    while (pos < html.size() && (space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    if (html[pos] == '>') {
      ++pos;
      break;
    }
    std::string name;
    while (pos < html.size() && !space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/')
      name += lower(html[pos++]);
    while (pos < html.size() && space(html[pos])) ++pos;
    std::string value;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos++];
        const auto end = html.find(quote, pos);
        const auto stop = end == std::string_view::npos ? html.size() : end;
        value = std::string{html.substr(pos, stop - pos)};
        // Moves past the closing quote, or stays at the end of the text when the quote is
        // unclosed.
        pos = stop == html.size() ? stop : stop + 1;
      } else {
        while (pos < html.size() && !space(html[pos]) && html[pos] != '>') value += html[pos++];
      }
    }
    if (!name.empty() && !attrs.contains(name)) attrs.emplace(std::move(name), std::move(value));
  }
  return attrs;
}

// Compares each space-separated word case-insensitively with token, which must be lower case:
// "Shortcut Icon" contains "icon", while "apple-touch-icon" does not.
bool has_token(std::string_view list, std::string_view token) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && space(list[i])) ++i;
    std::size_t j = i;
    std::string word;
    while (j < list.size() && !space(list[j])) word += lower(list[j++]);
    if (word == token) return true;
    i = j;
  }
  return false;
}

}  // namespace

PageMeta read_page_meta(std::string_view html, const WebUrl& page) {
  std::map<std::string, std::string, std::less<>> meta;  // first value of each property or name
  std::string title_tag;
  bool have_title_tag = false;
  std::string icon;
  std::string fallback_icon;

  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    ++pos;
    // An unclosed comment ends the scan, because everything after it would be comment text.
    if (html.substr(pos, 3) == "!--") {
      const auto end = html.find("-->", pos + 3);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    std::string name;
    while (pos < html.size() && ((html[pos] >= 'a' && html[pos] <= 'z') || (html[pos] >= 'A' && html[pos] <= 'Z')))
      name += lower(html[pos++]);
    // A '<' not followed by a letter, as in a closing tag, a doctype or a stray '<', is skipped,
    // and the search goes on from the next byte.
    if (name.empty()) continue;
    auto attrs = read_attributes(html, pos);
    if (name == "script" || name == "style" || name == "template" || name == "noscript") {
      // Jumps to the element's closing tag so that markup inside a script is never read as tags; a
      // missing closing tag ends the scan.
      const auto end = find_ci(html, "</" + name, pos);
      if (end == std::string_view::npos) break;
      pos = end + 2;
    } else if (name == "title" && !have_title_tag) {
      // The title text runs up to "</title" or the end of the page. pos stays on that '<', and the
      // next pass skips it as a closing tag.
      const auto end = find_ci(html, "</title", pos);
      const auto stop = end == std::string_view::npos ? html.size() : end;
      title_tag = std::string{html.substr(pos, stop - pos)};
      have_title_tag = true;
      pos = stop;
    } else if (name == "meta") {
      auto key = attrs.find("property");
      // property is preferred, and an empty property falls back to name. Keys are lower-cased, and
      // the first content seen for a key wins.
      if (key == attrs.end() || key->second.empty()) key = attrs.find("name");
      auto content = attrs.find("content");
      if (key == attrs.end() || content == attrs.end()) continue;
      std::string k;
      for (char c : key->second) k += lower(c);
      if (!meta.contains(k)) meta.emplace(std::move(k), content->second);
    } else if (name == "link") {
      auto rel = attrs.find("rel");
      auto href = attrs.find("href");
      if (rel == attrs.end() || href == attrs.end()) continue;
      if (has_token(rel->second, "icon") && icon.empty())
        icon = href->second;
      else if (has_token(rel->second, "apple-touch-icon") && fallback_icon.empty())
        fallback_icon = href->second;
    }
  }

  // Empty values are skipped, so a blank og:title falls through to twitter:title.
  auto first = [&meta](std::initializer_list<std::string_view> keys) -> std::string {
    for (auto key : keys)
      if (auto it = meta.find(key); it != meta.end() && !it->second.empty()) return it->second;
    return {};
  };
  auto address = [&page](const std::string& raw) -> std::string {
    if (raw.empty()) return {};
    // Attribute values are entity-decoded before resolution, so "&amp;" in a query becomes '&'. A
    // non-http(s) or bad address yields an empty string.
    auto url = resolve_reference(page, decode_entities(raw));
    return url ? url->text() : std::string{};
  };

  PageMeta out;
  out.title = clean_text(first({"og:title", "twitter:title"}), kMaxTitleBytes);
  if (out.title.empty()) out.title = clean_text(title_tag, kMaxTitleBytes);
  out.description = clean_text(first({"og:description", "twitter:description", "description"}), kMaxDescriptionBytes);
  out.image = address(first({"og:image", "og:image:url", "og:image:secure_url", "twitter:image", "twitter:image:src"}));
  out.favicon = address(icon.empty() ? fallback_icon : icon);
  out.site_name = clean_text(first({"og:site_name", "application-name"}), kMaxSiteNameBytes);
  return out;
}

}  // namespace kvor::modules::link_preview
