#pragma once
// The window-state service: remembered window sizes, positions and states. Not callable by
// the page (the permission table leaves it out); the port restores a window's state when it
// creates it and saves it at exit.
#include <string_view>

#include "core/services/context.hpp"
#include "core/window_state.hpp"

namespace kvor::shell {

class WindowStateService {
 public:
  static constexpr std::string_view kName = "window-state";
  explicit WindowStateService(ServiceContext& context) : c_(context) {}
  /// Loads the remembered states; registers no operation.
  void add_to(Bridge& bridge);

  /// The remembered state of a window, or the configured size when there is none.
  WindowState state(std::string_view label) const;
  /// Records a window's state and writes the file (at exit).
  void save(std::string_view label, const WindowState& state);

 private:
  ServiceContext& c_;
  WindowStates states_;
};

}  // namespace kvor::shell
