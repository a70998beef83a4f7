#include "http/emoji.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvor::http {
namespace {

TEST(SingleEmoji, AcceptsOneEmojiOfEveryShape) {
  for (const std::string value : {
           "🚀",
           "💼",
           "🔒",
           "👀",
           "📁",
           "📦",  // the demo data's icons
           "⭐",
           "☕",  // emoji by default
           "❤️",
           "🗂️",
           "✏️",
           "⚠️",  // text symbols asking for emoji presentation
           "❤",
           "©",
           "™",  // text symbols as they are
           "🇧🇷",
           "🇺🇸",
           "🇪🇺",                            // flags
           "🏴󠁧󠁢󠁳󠁣󠁴󠁿",  // a subdivision flag (tag sequence)
           "👍🏽",
           "👋🏿",
           "🏋🏻",  // skin tones
           "👨‍👩‍👧‍👦",
           "👩‍💻",
           "🏳️‍🌈",
           "👁️‍🗨️",
           "❤️‍🔥",
           "🐦‍⬛",  // ZWJ sequences
           "🧑🏻‍🤝‍🧑🏼",
           "👩🏻‍❤️‍💋‍👨🏼",  // ZWJ sequences with skin tones
           "#️⃣",
           "1️⃣",
           "*⃣",     // keycaps
           "🫎",  // a newer emoji
       })
    EXPECT_TRUE(is_single_emoji(value)) << value;
}

TEST(SingleEmoji, RefusesWordsSeveralEmojiAndMarkup) {
  for (const std::string value : {
           "",
           " ",
           "a",
           "W",
           "W64WWWWWWWWWWWWW",
           "__proto__",
           "constructor",
           "foguete",
           "1",
           "#",  // words, digits
           "🚀✨",
           "🚀🚀",
           "👍👍🏽",
           "🇧🇷🇺🇸",
           "🚀 ✨",
           "🚀a",
           "a🚀",  // several, or mixed
           "<b>",
           "<img src=x onerror=alert(1)>",
           "&#x1F680;",
           "\\u{1F680}",
           "🚀<",  // markup
           "🇧",
           "🏽",
           "\u200D",
           "🚀\u200D",
           "\u200D🚀",
           "👨\u200D\u200D👩",
           "1\u20E3\u20E3",             // broken sequences
           "🏴\U000E0067\U000E0062",  // tags never closed
           "❤\uFE0F\uFE0F",
           "🚀\u202E",
           "🚀\n",  // stray marks, controls
           "\xF0\x9F\x9A",
           "\xC0\xAF",
           "\xED\xA0\x80",
           "\xF4\x90\x80\x80",  // invalid UTF-8
           "👨‍👩‍👧‍👦‍👨",
           "👨‍👩‍👧‍👦‍👨‍👩‍👧‍👦‍👨‍👩‍👧‍👦",  // longer than any
                                                                                                 // emoji
       })
    EXPECT_FALSE(is_single_emoji(value)) << value;
}

}  // namespace
}  // namespace kvor::http
