#pragma once
// The remembered geometry of each window, kept in a JSON file of the app data folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kvor::shell {

struct WindowState {
  int width = 1080;
  int height = 720;
  std::optional<int> x;  // not every desktop reports or accepts positions
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool decorated = true;
};

inline constexpr const char* kWindowStateFile = ".window-state.json";

using WindowStates = std::map<std::string, WindowState, std::less<>>;

/// Parses the file's text; unreadable entries are left out, sizes below 200 × 150 or
/// above 16384 are ignored.
WindowStates parse_window_states(std::string_view text);
std::string serialize_window_states(const WindowStates& states);

WindowStates load_window_states(const std::filesystem::path& file);
/// Returns an error text or "".
std::string save_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace kvor::shell
