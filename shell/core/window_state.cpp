/*
 * Converts the per-window geometry map to and from JSON text and a file. Parsing is lenient:
 * malformed text yields an empty map, entries with a missing or out-of-range width or height are
 * dropped, and optional fields fall back to defaults. Saving serializes the map and returns
 * whatever write_file_atomically reports.
 */
#include "core/window_state.hpp"

#include <fstream>
#include <sstream>

#include "core/outcome.hpp"
#include "core/store.hpp"

namespace kvor::shell {

namespace {

std::optional<int> int_field(const Json& o, const char* key) {
  auto it = o.find(key);
  // Non-integer values, including floats and strings, count as absent.
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  // Bounding to ±100000 before the cast keeps the narrowing to int in range.
  if (v < -100000 || v > 100000) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_field(const Json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  // A missing or non-boolean value gives the caller's fallback, so visible and decorated default
  // to true.
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates out;
  // The third argument turns off exceptions, so bad text becomes a discarded value that the next
  // line checks.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return out;
  for (const auto& [label, o] : parsed.items()) {
    if (!o.is_object()) continue;
    auto width = int_field(o, "width");
    auto height = int_field(o, "height");
    // For example, 199 × 600 or 800 × 20000 drops the whole entry, not just the field.
    if (!width || !height || *width < 200 || *height < 150 || *width > 16384 || *height > 16384) continue;
    WindowState s;
    s.width = *width;
    s.height = *height;
    s.x = int_field(o, "x");
    s.y = int_field(o, "y");
    s.maximized = bool_field(o, "maximized", false);
    s.fullscreen = bool_field(o, "fullscreen", false);
    s.visible = bool_field(o, "visible", true);
    s.decorated = bool_field(o, "decorated", true);
    out.emplace(label, s);
  }
  return out;
}

std::string serialize_window_states(const WindowStates& states) {
  Json out = Json::object();
  for (const auto& [label, s] : states) {
    Json o{{"width", s.width},           {"height", s.height},   {"maximized", s.maximized},
           {"fullscreen", s.fullscreen}, {"visible", s.visible}, {"decorated", s.decorated}};
    // The position is written only when both coordinates exist, so a lone x is lost on the next
    // save.
    if (s.x && s.y) {
      o["x"] = *s.x;
      o["y"] = *s.y;
    }
    out[label] = std::move(o);
  }
  return out.dump(2);
}

WindowStates load_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file gives an empty map, the same as bad content.
  if (!in) return {};
  std::stringstream buffer;
  buffer << in.rdbuf();
  return parse_window_states(buffer.str());
}

std::string save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  return write_file_atomically(file, serialize_window_states(states));
}

}  // namespace kvor::shell
