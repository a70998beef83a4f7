#include "http/emoji.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace kvor::http {

namespace {

using Range = std::pair<char32_t, char32_t>;

// Extended_Pictographic (Unicode emoji-data). Its ranges already hold the code points kept
// for future emoji, so new emoji are accepted before this table knows them by name.
constexpr std::array<Range, 78> kPictographic{{
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
    {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
    {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
    {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
}};

constexpr char32_t kZwj = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kCancelTag = 0xE007F;
// The longest emoji in use (a couple with two skin tones, a subdivision flag) has ten code
// points; a value longer than this is never one emoji.
constexpr std::size_t kMaxCodePoints = 16;
// A family of four or a kiss joins four pictographs; longer chains draw as several glyphs.
constexpr int kMaxJoined = 4;

bool pictographic(char32_t cp) {
  auto it = std::upper_bound(kPictographic.begin(), kPictographic.end(), cp,
                             [](char32_t value, const Range& range) { return value < range.first; });
  return it != kPictographic.begin() && cp <= std::prev(it)->second;
}
bool regional_indicator(char32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}
bool skin_tone(char32_t cp) {
  return cp >= 0x1F3FB && cp <= 0x1F3FF;
}
bool tag(char32_t cp) {
  return cp >= 0xE0020 && cp <= 0xE007E;
}
bool keycap_base(char32_t cp) {
  return (cp >= '0' && cp <= '9') || cp == '#' || cp == '*';
}

/// Strict UTF-8 decoding (no overlongs, surrogates or values past U+10FFFF); nullopt when
/// the text is not valid or has more code points than an emoji can.
std::optional<std::vector<char32_t>> decode(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (out.size() == kMaxCodePoints) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      cp = lead & 0x1Fu;
      min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      cp = lead & 0x0Fu;
      min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      cp = lead & 0x07u;
      min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + extra >= text.size() && extra > 0) return std::nullopt;  // cut short
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

/// One pictograph with what may follow it inside the same cluster; the position after it,
/// or nullopt.
std::optional<std::size_t> pictograph_element(const std::vector<char32_t>& cps, std::size_t i) {
  if (i >= cps.size() || !pictographic(cps[i])) return std::nullopt;
  ++i;
  if (i < cps.size() && (skin_tone(cps[i]) || cps[i] == kEmojiPresentation)) ++i;
  if (i < cps.size() && tag(cps[i])) {
    while (i < cps.size() && tag(cps[i])) ++i;
    if (i == cps.size() || cps[i] != kCancelTag) return std::nullopt;
    ++i;
  }
  return i;
}

}  // namespace

bool is_single_emoji(std::string_view text) {
  auto decoded = decode(text);
  if (!decoded || decoded->empty()) return false;
  const auto& cps = *decoded;
  if (regional_indicator(cps[0])) return cps.size() == 2 && regional_indicator(cps[1]);
  if (keycap_base(cps[0]))
    return (cps.size() == 2 && cps[1] == kKeycap) ||
           (cps.size() == 3 && cps[1] == kEmojiPresentation && cps[2] == kKeycap);
  // Pictographs joined by ZWJ render as one glyph and count as one cluster.
  std::size_t i = 0;
  for (int joined = 1; joined <= kMaxJoined; ++joined) {
    auto next = pictograph_element(cps, i);
    if (!next) return false;
    i = *next;
    if (i == cps.size()) return true;
    if (cps[i] != kZwj) return false;
    ++i;
  }
  return false;
}

}  // namespace kvor::http
