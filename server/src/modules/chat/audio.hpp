#pragma once
// Recorded audio messages: which uploads count as audio, by their first bytes rather than by
// the type the sender declared, and the limits of one recording.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvor::modules::chat {

inline constexpr std::uint64_t kMaxAudioBytes = 25ull * 1024 * 1024;  // one recording
inline constexpr std::int64_t kMaxAudioSeconds = 30 * 60;             // its stated length

/// The audio type of a recording from its first bytes (WebM/Matroska, Ogg, MP3, MP4/M4A or
/// WAV), when the sender declared an audio type (or WebM video, or nothing specific).
/// nullopt when the bytes are not one of these formats or the declared type is not audio.
std::optional<std::string> audio_type(std::string_view head, std::string_view declared);

/// The stated length in whole seconds: 1 when absent or 0, nullopt when not a number in
/// 0..kMaxAudioSeconds.
std::optional<std::int64_t> audio_seconds(std::string_view text);

}  // namespace kvor::modules::chat
