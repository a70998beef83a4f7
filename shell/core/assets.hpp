#pragma once
// The web client's files carried inside the executable, and how a request path maps
// onto them. How the table and its bytes get into the executable is the port's (see
// BuiltInConfig::assets); the core only resolves and inflates entries.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvor::shell {

struct AssetEntry {
  std::string_view path;  // relative, with "/" separators: "index.html", "assets/app-1.js"
  std::string_view content_type;
  const unsigned char* data;  // zlib-compressed bytes
  std::uint32_t compressed_size;
  std::uint32_t size;
};

/// Finds the asset for a request path (leading "/", may carry "?query" or "#fragment",
/// may be percent-encoded). Tries the path, then path + ".html", then path + "/index.html",
/// then "index.html". A path that is malformed or tries to climb out of the table gets
/// "index.html" as well: nothing outside the table is ever served.
const AssetEntry* resolve_asset(std::span<const AssetEntry> table, std::string_view request_path);

/// The asset's bytes, decompressed; nullopt when the data is damaged.
std::optional<std::string> inflate_asset(const AssetEntry& asset);

}  // namespace kvor::shell
