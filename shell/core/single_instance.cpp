/*
 * Encodes and decodes the hand-over message that a later launch sends to the running instance, and
 * derives the instance name for each data folder. Decoding accepts only an object marked
 * kvor-handover 1, within kMaxHandoverBytes, whose urls field holds at most kMaxHandoverUrls
 * strings.
 */
#include "core/single_instance.hpp"

#include <cstdint>
#include <cstdio>

#include "core/outcome.hpp"

namespace kvor::shell {

std::string encode_handover(const std::vector<std::string>& urls) {
  // error_handler_t::replace swaps invalid UTF-8 in a link for replacement characters instead of
  // throwing.
  return Json{{"kvor-handover", 1}, {"urls", urls}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> decode_handover(std::string_view text) {
  if (text.size() > kMaxHandoverBytes) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which is checked next.
  const Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.value("kvor-handover", Json()) != Json(1))
    return std::nullopt;
  auto urls = parsed.find("urls");
  if (urls == parsed.end() || !urls->is_array() || urls->size() > kMaxHandoverUrls) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& url : *urls) {
    // A single entry that is not a string rejects the whole message, not just that link.
    if (!url.is_string()) return std::nullopt;
    out.push_back(url.get<std::string>());
  }
  return out;
}

std::string instance_name(std::string_view bundle_id, const std::filesystem::path& data_dir) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: stable across builds and ports
  // The path is normalized first, so spellings such as dir/./x and dir/x give the same name.
  for (unsigned char c : data_dir.lexically_normal().string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string{bundle_id} + "-" + hex;
}

}  // namespace kvor::shell
