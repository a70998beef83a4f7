/*
 * Table-driven tests pin the behaviour of the URL rules, badge labels and the built-in
 * configuration. Each looped case streams its URI or label into the failure message, so a failing
 * entry is identified while the rest still run. The last test checks that a callback can use a
 * multi-MiB stack and that assembling the configuration fails without an index.html asset.
 */
#include "core/urls.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/config.hpp"
#include "core/ports/desktop.hpp"

namespace kvor::shell {
namespace {

TEST(Urls, AppOriginAndNavigation) {
  struct Case {
    std::string_view uri;
    bool app, navigable, external;
  };
  // Each row checks the three predicates together, showing how they overlap: app-origin pages are
  // navigable but never external, and app blob URLs navigate without being app origin.
  for (const auto& c : std::vector<Case>{
           {"kvor-app://localhost/index.html", true, true, false},
           {"kvor-app://localhost", true, true, false},
           {"kvor-app://localhost/c/1?x=2#y", true, true, false},
           {"kvor-app://localhost.evil.com/", false, false, false},
           {"kvor-app://localhost:8080/", false, false, false},
           {"kvor-app://user@localhost/", false, false, false},
           {"KVOR-APP://localhost/", false, false, false},
           {"blob:kvor-app://localhost/3f2a", false, true, false},
           {"blob:https://evil.com/3f2a", false, false, false},
           {"about:blank", false, true, false},
           {"https://example.com/", false, false, true},
           {"HTTP://example.com/", false, false, true},
           {"https://", false, false, false},
           {"mailto:a@b.c", false, false, true},
           {"tel:+5511999999999", false, false, true},
           {"file:///etc/passwd", false, false, false},
           {"javascript:alert(1)", false, false, false},
           {"data:text/html,hi", false, false, false},
       }) {
    EXPECT_EQ(is_app_origin(c.uri), c.app) << c.uri;
    EXPECT_EQ(navigation_allowed(c.uri), c.navigable) << c.uri;
    EXPECT_EQ(is_external_url(c.uri), c.external) << c.uri;
  }
}

TEST(Urls, OnlyTheAppGetsTheMicrophone) {
  struct Case {
    PermissionKind kind;
    std::string_view uri;
    bool granted;
  };
  // A microphone request from a non-app page and non-microphone kinds from the app page are both
  // refused, covering each side of the condition.
  for (const auto& c : std::vector<Case>{{PermissionKind::Microphone, "kvor-app://localhost/c/1/chat", true},
                                         {PermissionKind::Microphone, "https://evil.example/", false},
                                         {PermissionKind::Microphone, "kvor-app://localhost.evil/", false},
                                         {PermissionKind::Microphone, "", false},
                                         {PermissionKind::Camera, "kvor-app://localhost/", false},
                                         {PermissionKind::Screen, "kvor-app://localhost/", false},
                                         {PermissionKind::Other, "kvor-app://localhost/", false}})
    EXPECT_EQ(permission_granted(c.kind, c.uri), c.granted) << c.uri;
}

TEST(Urls, DeepLinksFromStartArguments) {
  EXPECT_EQ(
      deep_links_from({"--automation", "kvor://app/c/1/chat", "https://x.y/", "KVOR://app/2", "kvor:nope"}, {"kvor"}),
      (std::vector<std::string>{"kvor://app/c/1/chat", "KVOR://app/2"}));
}

TEST(Urls, EscapesMarkup) {
  // Each of the five characters becomes its entity, while letters and spaces pass through
  // untouched.
  EXPECT_EQ(escape_markup(R"(<b>Ana & "Bia"</b> 'x')"), "&lt;b&gt;Ana &amp; &quot;Bia&quot;&lt;/b&gt; &#39;x&#39;");
}

TEST(Badge, ShowsNumbersDotsAndNothing) {
  struct Case {
    std::optional<std::string> label;
    Badge badge;
  };
  // Per these expectations, a missing or empty label hides the badge, a decimal label sets the
  // count, and non-numeric or overlong labels still show their text with count 0.
  for (const auto& c : std::vector<Case>{{std::nullopt, {false, 0, ""}},
                                         {"", {false, 0, ""}},
                                         {"7", {true, 7, "7"}},
                                         {"120", {true, 120, "120"}},
                                         {"●", {true, 0, "●"}},
                                         {"99+", {true, 0, "99+"}},
                                         {"99999999999999999999", {true, 0, "99999999999999999999"}}})
    EXPECT_EQ(badge_for_label(c.label), c.badge) << c.label.value_or("null");
}

TEST(Config, AssemblesOnALargeStackAndNeedsTheEntryPage) {
  bool ran = false;
  ASSERT_TRUE(run_on_large_stack([&] {
    char big[6 * 1024 * 1024];  // fits only in a stack of several MiB
    // Writing both ends through a volatile pointer keeps the compiler from dropping the array, so
    // the full 6 MiB really occupies the stack.
    volatile char* p = big;
    p[0] = 1;
    p[sizeof big - 1] = 1;
    ran = p[0] == 1;
  }));
  EXPECT_TRUE(ran);

  // With no assets the result holds an error string that mentions the missing index.html.
  auto without = assemble_config({});
  ASSERT_TRUE(std::holds_alternative<std::string>(without));
  EXPECT_NE(std::get<std::string>(without).find("index.html"), std::string::npos);

  // An index.html entry with null data and zero sizes is enough for assembly to succeed, as the
  // next assertion requires.
  const AssetEntry index{"index.html", "text/html", nullptr, 0, 0};
  auto with = assemble_config(std::span<const AssetEntry>(&index, 1));
  ASSERT_TRUE(std::holds_alternative<BuiltInConfig>(with));
  const auto& config = std::get<BuiltInConfig>(with);
  EXPECT_EQ(config.product_name, "Kvor");
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.width, 1080);
  EXPECT_EQ(config.window.height, 720);
  EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"kvor"});
}

}  // namespace
}  // namespace kvor::shell
