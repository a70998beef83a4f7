/*
 * Recognises uploaded audio by its leading bytes, with the declared type only as a gate, and reads
 * a recording's stated length into whole seconds.
 */
#include "modules/chat/audio.hpp"

#include <charconv>

namespace kvor::modules::chat {

// The declared type only decides whether to look further; the result always comes from the bytes.
// at() gives 0 past the end, so a short head fails every comparison.
std::optional<std::string> audio_type(std::string_view head, std::string_view declared) {
  const bool declared_ok = declared.starts_with("audio/") || declared == "video/webm" ||
                           declared == "application/octet-stream" || declared.empty();
  if (!declared_ok) return std::nullopt;
  const auto at = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
  if (head.size() >= 4 && at(0) == 0x1A && at(1) == 0x45 && at(2) == 0xDF && at(3) == 0xA3) return "audio/webm";
  if (head.starts_with("OggS")) return "audio/ogg";
  // MP3 is an ID3 tag or a bare frame: first byte 0xFF and the top three bits of the second set.
  if (head.starts_with("ID3") || (head.size() >= 2 && at(0) == 0xFF && (at(1) & 0xE0) == 0xE0)) return "audio/mpeg";
  if (head.size() >= 8 && head.substr(4, 4) == "ftyp") return "audio/mp4";
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WAVE") return "audio/wav";
  return std::nullopt;
}

std::optional<std::int64_t> audio_seconds(std::string_view text) {
  // An absent or "null" length counts as one second.
  if (text.empty() || text == "null") return 1;
  // Recorders report fractions; whole seconds are kept.
  const auto dot = text.find('.');
  const auto whole = text.substr(0, dot);
  if (dot != std::string_view::npos) {
    const auto rest = text.substr(dot + 1);
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto* end = whole.data() + whole.size();
  const auto [ptr, ec] = std::from_chars(whole.data(), end, value);
  // "12.75" gives whole "12" and digits after the dot, so 12; "12." and ".5" are refused; "-3"
  // parses but is below 0; "0.4" becomes 1 below.
  if (whole.empty() || ec != std::errc{} || ptr != end || value < 0 || value > kMaxAudioSeconds) return std::nullopt;
  return value == 0 ? 1 : value;
}

}  // namespace kvor::modules::chat
