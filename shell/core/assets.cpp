/*
 * Maps request paths onto the embedded asset table and decompresses entries. A path is cut at "?"
 * or "#", percent-decoded, then split into segments; rejected paths and misses fall back to
 * "index.html". Nothing is resolved outside the table, because every lookup only compares against
 * entry paths.
 */
#include "core/assets.hpp"

#include <zlib.h>

#include <vector>

namespace kvor::shell {

namespace {

// Linear scan; the first entry with an equal path wins, and a miss gives null.
const AssetEntry* find(std::span<const AssetEntry> table, std::string_view path) {
  for (const auto& entry : table)
    if (entry.path == path) return &entry;
  return nullptr;
}

// Gives -1 for any non-hex character, which makes the decoder reject the escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the path and normalises it to "a/b/c" with no empty, "." or ".." segments.
std::optional<std::string> normalise(std::string_view raw) {
  // The cut happens before decoding, so an encoded "%3F" stays part of the path.
  raw = raw.substr(0, raw.find_first_of("?#"));
  std::string decoded;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      decoded.push_back(raw[i]);
      continue;
    }
    // Needs two hex digits after "%". A trailing "%4" or "%zz" rejects the whole path.
    if (i + 2 >= raw.size() || hex_value(raw[i + 1]) < 0 || hex_value(raw[i + 2]) < 0) return std::nullopt;
    // For example, "%2e" gives 2*16+14 = 46, which is ".".
    decoded.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
    i += 2;
  }
  std::string out;
  size_t start = 0;
  // The "<=" processes the last segment after the final slash. An empty one, as in "docs/", is
  // then dropped.
  while (start <= decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    // The check runs on decoded text, so "%2e%2e" is refused and "%2f" acts as a separator.
    if (segment == ".." || segment.find('\\') != std::string_view::npos || segment.find('\0') != std::string_view::npos)
      return std::nullopt;
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(segment);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

const AssetEntry* resolve_asset(std::span<const AssetEntry> table, std::string_view request_path) {
  if (auto path = normalise(request_path)) {
    if (!path->empty()) {
      if (auto* hit = find(table, *path)) return hit;
      if (auto* hit = find(table, *path + ".html")) return hit;
      if (auto* hit = find(table, *path + "/index.html")) return hit;
    }
  }
  // Also covers empty and rejected paths. It gives null when the table has no "index.html".
  return find(table, "index.html");
}

std::optional<std::string> inflate_asset(const AssetEntry& asset) {
  // The buffer is sized to the declared size. A stream that inflates to a different length is
  // treated as damaged.
  std::string out(asset.size, '\0');
  uLongf size = asset.size;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, asset.data, asset.compressed_size) != Z_OK ||
      size != asset.size)
    return std::nullopt;
  return out;
}

}  // namespace kvor::shell
