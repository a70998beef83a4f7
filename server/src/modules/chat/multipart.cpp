/*
 * Splits a multipart/form-data body into named parts and prepares what the chat stores and serves
 * from them. It checks UTF-8, cleans file names and content types, and chooses the type and
 * Content-Disposition under which a stored file goes back out. parse_multipart is strict and
 * rejects the whole body on any malformed part, an oversized header block or too many parts.
 * served_type lets only a fixed list of media types through and turns every other type into
 * application/octet-stream.
 */
#include "modules/chat/multipart.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "http/multipart_spool.hpp"

namespace kvor::modules::chat {

using http::ascii_lower;
using http::trim_blanks;

std::optional<std::string> boundary_of(std::string_view content_type) {
  return http::multipart_boundary(content_type);
}

// A part starts after "--boundary" followed by CRLF, its headers end at the first blank line, and
// its data runs up to the next CRLF "--boundary". The list is returned when a delimiter is
// followed by "--". Any deviation from this yields nullopt and no parts.
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary,
                                                 std::size_t max_parts, std::size_t max_header_bytes) {
  const std::string opening = "--" + std::string{boundary};
  const std::string delimiter = "\r\n" + opening;
  std::vector<Part> parts;
  if (body.substr(0, opening.size()) != opening) return std::nullopt;
  std::size_t at = opening.size();
  while (true) {
    // Bytes after the closing "--" are never read.
    if (body.substr(at, 2) == "--") return parts;  // the closing boundary
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    const auto header_end = body.find("\r\n\r\n", at);
    // The limit counts only the header lines, without the blank line that ends them.
    if (header_end == std::string_view::npos || header_end - at > max_header_bytes) return std::nullopt;
    Part part;
    bool disposition = false;
    auto headers = body.substr(at, header_end - at);
    while (!headers.empty()) {
      const auto line_end = headers.find("\r\n");
      const auto line = headers.substr(0, line_end);
      headers = line_end == std::string_view::npos ? std::string_view{} : headers.substr(line_end + 2);
      const auto colon = line.find(':');
      // A header line with no colon rejects the whole body, not just that part.
      if (colon == std::string_view::npos) return std::nullopt;
      const auto key = ascii_lower(trim_blanks(line.substr(0, colon)));
      const auto value = trim_blanks(line.substr(colon + 1));
      if (key == "content-disposition") {
        // The disposition must be form-data in any letter case and must carry a name, while the
        // filename is optional. A second Content-Disposition line overwrites the first.
        if (ascii_lower(trim_blanks(value.substr(0, value.find(';')))) != "form-data") return std::nullopt;
        auto name = http::header_parameter(value, "name");
        if (!name) return std::nullopt;
        part.name = *name;
        part.filename = http::header_parameter(value, "filename");
        disposition = true;
      } else if (key == "content-type") {
        // Parameters are dropped and the type is lowercased, so "audio/webm;codecs=opus" is stored
        // as "audio/webm".
        part.content_type = ascii_lower(trim_blanks(value.substr(0, value.find(';'))));
      }
    }
    if (!disposition) return std::nullopt;
    at = header_end + 4;
    // The delimiter includes the CRLF in front of it, so that CRLF is not counted as data. In
    // "1\r\n--B--" the data is just "1".
    const auto end = body.find(delimiter, at);
    if (end == std::string_view::npos) return std::nullopt;
    part.data = body.substr(at, end - at);
    parts.push_back(std::move(part));
    // The check comes after the push, so exactly max_parts parts pass and one more fails.
    if (parts.size() > max_parts) return std::nullopt;
    at = end + delimiter.size();
  }
}

// Bytes C0, C1 and F5 and up cannot start a sequence, and neither can stray continuation bytes.
// Truncated sequences, surrogates, values past 0x10FFFF and overlong forms are all refused. E0 80
// 80, for example, decodes to 0, which is below 0x800 and is rejected.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// Counts the bytes that are not continuation bytes, which is exact only for valid UTF-8: C3 A9
// counts as one.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Keeps the last path segment and drops control bytes, DEL, quotes and backslashes. Invalid UTF-8
// empties the name, and leading dots and spaces are stripped. "../../.env" becomes "env", and a
// name left empty becomes "arquivo".
std::string clean_file_name(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '"' || ch == '\\') continue;
    out += ch;
  }
  if (!valid_utf8(out)) out.clear();
  if (out.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  return out.empty() ? std::string{"arquivo"} : out;
}

std::string clean_type(std::string_view type) {
  // "Text/HTML; charset=x" becomes "text/html". A type without a slash, with an empty or
  // over-64-character side, or with any other character, such as a second slash, falls back to
  // application/octet-stream.
  const auto t = ascii_lower(trim_blanks(type.substr(0, type.find(';'))));
  const auto slash = t.find('/');
  const auto ok = [](std::string_view s) {
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == '_';
    });
  };
  if (slash == std::string::npos || !ok(std::string_view{t}.substr(0, slash)) ||
      !ok(std::string_view{t}.substr(slash + 1)))
    return "application/octet-stream";
  return t;
}

// Only the listed media types keep their type with true. All others, text/html and image/svg+xml
// included, go out as application/octet-stream with false.
std::pair<std::string, bool> served_type(const std::string& stored) {
  static const std::set<std::string> inline_types{"image/png",  "image/jpeg", "image/gif", "image/webp", "image/avif",
                                                  "video/mp4",  "video/webm", "video/ogg", "audio/mpeg", "audio/ogg",
                                                  "audio/webm", "audio/wav",  "audio/mp4", "audio/x-wav"};
  if (inline_types.contains(stored)) return {stored, true};
  return {"application/octet-stream", false};
}

namespace {

// Letters, digits and . - _ ~ pass unchanged, and every other byte becomes %XX in uppercase hex,
// so "ç" (C3 A7) becomes "%C3%A7".
std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Works byte by byte, so a two-byte "ç" becomes "__". Semicolons, quotes and backslashes are
// replaced as well, so the value cannot end the quoted parameter.
std::string ascii_fallback(std::string_view name) {
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    out += (c >= 0x20 && c < 0x7F && ch != '"' && ch != '\\' && ch != ';') ? ch : '_';
  }
  return out;
}

}  // namespace

// Carries both forms of the name. For example, "a b" shown as an attachment gives: attachment;
// filename="a b"; filename*=UTF-8''a%20b.
std::string content_disposition(std::string_view name, bool show_inline) {
  return std::string{show_inline ? "inline" : "attachment"} + "; filename=\"" + ascii_fallback(name) +
         "\"; filename*=UTF-8''" + percent_encode(name);
}

// The held parts are cleared whenever the holder goes out of scope, including on early returns.
DropUnkeptParts::~DropUnkeptParts() {
  parts_.clear();
}

}  // namespace kvor::modules::chat
