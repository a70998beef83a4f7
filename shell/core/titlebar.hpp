#pragma once
// The titlebar navigation buttons as a model: which buttons, in which order, what they
// say and emit, how they look when enabled or not, and the geometry that keeps them
// centred on the window buttons. Ports draw it with their own toolkit; the macOS port
// also moves its traffic lights with `TrafficLights`.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ports/window.hpp"

namespace kvor::shell {

inline constexpr std::string_view kTitlebarEvent = "titlebar-action";

enum class TitlebarButton { Sidebar, Back, Forward };

struct TitlebarButtonSpec {
  TitlebarButton id;
  double x;                 // frame x inside the 106 × 28 container
  std::string_view symbol;  // the system symbol (macOS)
  std::string_view icon;    // the freedesktop symbolic icon name
  std::string_view label;   // tooltip and accessible name
  std::string_view action;  // payload of `titlebar-action`
};

/// Left to right.
inline constexpr std::array<TitlebarButtonSpec, 3> kTitlebarButtons{{
    {TitlebarButton::Sidebar, 10, "sidebar.left", "sidebar-show-symbolic", "Recolher ou expandir menu",
     "toggle-sidebar"},
    {TitlebarButton::Back, 42, "chevron.left", "go-previous-symbolic", "Voltar", "back"},
    {TitlebarButton::Forward, 74, "chevron.right", "go-next-symbolic", "Avançar", "forward"},
}};

inline constexpr double kButtonWidth = 30, kButtonHeight = 28;
inline constexpr double kContainerWidth = 106, kContainerHeight = 28;
inline constexpr double kCornerRadius = 6;
inline constexpr double kHoverAlpha = 0.2;  // black
inline constexpr double kTrafficLightDx = 5, kTrafficLightDy = -3;

/// Icon tint alpha (white): 0.6 enabled, 0.25 disabled.
constexpr double icon_alpha(bool enabled) {
  return enabled ? 0.6 : 0.25;
}
/// The hover background's alpha: shown only over an enabled button.
constexpr double hover_alpha(bool enabled, bool hovering) {
  return enabled && hovering ? kHoverAlpha : 0.0;
}

/// The colour of the icons and text on a title bar of `background`: white or near-black,
/// whichever contrasts more (WCAG relative luminance), whatever theme the page asked for.
inline Rgb titlebar_foreground(Rgb background) {
  auto linear = [](std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double l = 0.2126 * linear(background.r) + 0.7152 * linear(background.g) + 0.0722 * linear(background.b);
  const bool light = (l + 0.05) / 0.05 > 1.05 / (l + 0.05);
  return light ? Rgb{26, 26, 26} : Rgb{255, 255, 255};
}

struct NavEnabled {
  bool back = true;
  bool forward = true;
  /// The sidebar button is always enabled.
  constexpr bool enabled(TitlebarButton b) const {
    return b == TitlebarButton::Back ? back : b == TitlebarButton::Forward ? forward : true;
  }
};

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

/// The y of a button so that its vertical centre lies on the close button's centre line;
/// every value in window coordinates except the result, which is in the container's.
constexpr double centred_button_y(double close_y, double close_height, double container_y, double button_height) {
  return (close_y + close_height * 0.5 - container_y) - button_height * 0.5;
}

/// The close, minimise and zoom buttons' origins: the system's first placement is kept
/// once, and every later placement is computed from it, so repeated layouts never drift.
class TrafficLights {
 public:
  /// The origins to set, given the ones the buttons have now (a missing button: (0, 0)).
  std::array<Point, 3> place(const std::array<Point, 3>& current) {
    if (!defaults_) defaults_ = current;
    std::array<Point, 3> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = {(*defaults_)[i].x + kTrafficLightDx, (*defaults_)[i].y + kTrafficLightDy};
    return out;
  }
  const std::optional<std::array<Point, 3>>& defaults() const { return defaults_; }

 private:
  std::optional<std::array<Point, 3>> defaults_;
};

}  // namespace kvor::shell
