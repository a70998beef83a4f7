#pragma once
// Icon values: an icon is exactly one emoji, as a person picks it from an emoji keyboard or
// picker, drawn as one glyph in a small square box. Words, several emoji or markup are not.
#include <string_view>

namespace kvor::http {

/// True when the UTF-8 text is one emoji grapheme cluster: a pictograph (optionally with the
/// emoji presentation selector or a skin tone, and tag characters as in subdivision flags),
/// a ZWJ sequence of such pictographs, a flag (two regional indicators) or a keycap.
bool is_single_emoji(std::string_view text);

}  // namespace kvor::http
