/*
 * Keeps the remembered window states in memory, loaded once from kWindowStateFile by add_to. Each
 * save writes the whole set back to that file.
 */
#include "core/services/window_state_service.hpp"

#include <string>

namespace kvor::shell {

void WindowStateService::add_to(Bridge&) {
  states_ = load_window_states(c_.paths.data_dir / kWindowStateFile);
}

WindowState WindowStateService::state(std::string_view label) const {
  if (auto it = states_.find(label); it != states_.end()) return it->second;
  // An unknown label gets the configured width and height, with the other WindowState fields at
  // their defaults.
  WindowState fresh;
  fresh.width = c_.config.window.width;
  fresh.height = c_.config.window.height;
  return fresh;
}

void WindowStateService::save(std::string_view label, const WindowState& state) {
  // The whole map is written, not just this window's entry.
  states_.insert_or_assign(std::string{label}, state);
  if (auto error = save_window_states(c_.paths.data_dir / kWindowStateFile, states_); !error.empty())
    c_.log.write(LogLevel::Error, "window-state", error);
}

}  // namespace kvor::shell
