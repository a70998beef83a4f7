// The titlebar model: buttons, states and geometry.
#include "core/titlebar.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/notifications.hpp"

namespace kvor::shell {
namespace {

// Checks the order, texts and actions, and that each button fits in the container without
// overlapping the one before. With width 30, the x values 10, 42 and 74 leave 2 units between
// buttons, and the last one ends at 104 of 106.
TEST(Titlebar, ButtonsLeftToRightWithTheirTextsAndActions) {
  ASSERT_EQ(kTitlebarButtons.size(), 3u);
  const std::array<std::array<std::string_view, 2>, 3> expected{
      {{"Recolher ou expandir menu", "toggle-sidebar"}, {"Voltar", "back"}, {"Avançar", "forward"}}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kTitlebarButtons[i].label, expected[i][0]);
    EXPECT_EQ(kTitlebarButtons[i].action, expected[i][1]);
    // Inside the container, side by side without overlap.
    EXPECT_LE(kTitlebarButtons[i].x + kButtonWidth, kContainerWidth);
    if (i > 0) {
      EXPECT_GE(kTitlebarButtons[i].x, kTitlebarButtons[i - 1].x + kButtonWidth);
    }
  }
}

TEST(Titlebar, EnabledStatesDecideTintAndHover) {
  struct Case {
    NavEnabled nav;
    TitlebarButton button;
    bool hovering;
    double tint, hover;
  };
  // The last case shows the sidebar button staying enabled even when back and forward are both
  // off, so it still gets the 0.6 tint and the 0.2 hover.
  const Case cases[]{
      {{true, true}, TitlebarButton::Back, false, 0.6, 0.0},
      {{true, true}, TitlebarButton::Back, true, 0.6, 0.2},
      {{false, true}, TitlebarButton::Back, true, 0.25, 0.0},
      {{false, true}, TitlebarButton::Forward, true, 0.6, 0.2},
      {{true, false}, TitlebarButton::Forward, false, 0.25, 0.0},
      {{false, false}, TitlebarButton::Sidebar, true, 0.6, 0.2},
  };
  for (const auto& c : cases) {
    const bool enabled = c.nav.enabled(c.button);
    EXPECT_DOUBLE_EQ(icon_alpha(enabled), c.tint);
    EXPECT_DOUBLE_EQ(hover_alpha(enabled, c.hovering), c.hover);
  }
}

TEST(Titlebar, ButtonsAreCentredOnTheCloseButton) {
  // Close button at y 6, height 14 (centre 13) in window coordinates; container at y 0.
  EXPECT_DOUBLE_EQ(centred_button_y(6, 14, 0, 28), -1);
  EXPECT_DOUBLE_EQ(centred_button_y(6, 14, 0, 28) + 28 * 0.5, 13);
  // Wherever the container sits, the centre stays on the close button's line.
  for (double container_y : {-4.0, 0.0, 3.5, 10.0})
    EXPECT_DOUBLE_EQ(container_y + centred_button_y(20, 16, container_y, 28) + 14, 28);
}

TEST(Titlebar, TrafficLightsNeverDriftAcrossLayouts) {
  TrafficLights lights;
  const std::array<Point, 3> system{{{7, 6}, {27, 6}, {47, 6}}};
  auto placed = lights.place(system);
  // Each system origin is moved by (5, −3), so (7, 6) becomes (12, 3).
  const std::array<Point, 3> expected{{{12, 3}, {32, 3}, {52, 3}}};
  EXPECT_EQ(placed, expected);
  // Every later layout starts from the moved positions; the result stays the same.
  for (int resize = 0; resize < 5; ++resize) placed = lights.place(placed);
  EXPECT_EQ(placed, expected);
  // A missing button records (0, 0) and is placed from there.
  TrafficLights partial;
  // Only the first call records defaults, so the (0, 0) given for the second button becomes (5,
  // −3).
  EXPECT_EQ(partial.place({{{7, 6}, {0, 0}, {0, 0}}})[1], (Point{5, -3}));
}

TEST(Titlebar, IconsContrastWithTheBarColour) {
  const Rgb white{255, 255, 255}, dark{26, 26, 26};
  struct Case {
    Rgb bar;
    Rgb icons;
  };
  // For black, (0 + 0.05) / 0.05 = 1 is below 1.05 / 0.05 = 21, so the bar is not light and the
  // icons are white; for white, the two sides are 21 and 1, which picks near-black.
  for (const auto& c : std::vector<Case>{{{90, 24, 128}, white},
                                         {{255, 255, 255}, dark},
                                         {{0, 0, 0}, white},
                                         {{245, 245, 247}, dark},
                                         {{24, 24, 27}, white},
                                         {{255, 214, 0}, dark},
                                         {{0, 90, 200}, white}}) {
    const Rgb got = titlebar_foreground(c.bar);
    EXPECT_TRUE(got.r == c.icons.r && got.g == c.icons.g && got.b == c.icons.b)
        << int(c.bar.r) << "," << int(c.bar.g) << "," << int(c.bar.b);
  }
}

TEST(Notifications, BodyEscapedOnlyForServersThatReadMarkup) {
  // The text comes back unchanged when the flag is false, and with &, < and > turned into entities
  // when it is true.
  EXPECT_EQ(notification_body("oi <i>x</i> & y", true), "oi &lt;i&gt;x&lt;/i&gt; &amp; y");
  EXPECT_EQ(notification_body("oi <i>x</i> & y", false), "oi <i>x</i> & y");
}

}  // namespace
}  // namespace kvor::shell
