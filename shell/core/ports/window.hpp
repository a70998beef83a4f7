#pragma once
// The main window as the core drives it: built once holding the web view, then shown,
// hidden, asked about and given the page's title-bar colour and navigation state.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/outcome.hpp"
#include "core/window_state.hpp"

namespace kvor::shell {

class Host;
struct MainWindowConfig;

struct Rgb {
  std::uint8_t r, g, b;
};

enum class WindowOp { Unminimize, Show, Focus };

class Window {
 public:
  virtual ~Window() = default;
  /// Builds the main window with the remembered state, holding the web view on the app's
  /// entry page with the bridge to `host`, and shows it. The port reports the window's
  /// events to `host` from then on (close, quit, titlebar buttons, page loads, messages).
  virtual void open(Host& host, const MainWindowConfig& config, const WindowState& remembered) = 0;
  /// The window's state now: what is saved when the application quits.
  virtual WindowState state() = 0;
  virtual void window_op(WindowOp op) = 0;
  /// Hides the window without ending anything; window_op(Show) brings it back.
  virtual void hide() = 0;
  /// Answers one of the read-only window queries; nullopt when the port cannot.
  virtual std::optional<Json> window_query(std::string_view operation) = 0;
  /// This window's title bar only; its icons contrast with it (titlebar_foreground).
  virtual void set_titlebar_color(Rgb color, bool dark) = 0;
  virtual void set_nav_enabled(bool back, bool forward) = 0;
};

}  // namespace kvor::shell
