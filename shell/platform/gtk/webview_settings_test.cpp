// The web view's memory settings as the environment gives them: understood values taken,
// anything else left at the default and reported; compositing follows the GL at hand.
#include "platform/gtk/webview_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/test_support.hpp"

namespace kvor::shell::gtk {
namespace {

// Builds an Environment from a fixed map; a name not in the map reads as unset, which leaves its
// setting at the default.
Environment env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string{name});
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WebViewSettings, TakesWhatItUnderstandsAndReportsTheRest) {
  std::vector<std::string> problems;
  // With nothing set, no problem is reported and every field keeps its default.
  const auto none = webview_settings_from(env_of({}), problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(none.compositing, Compositing::Auto);
  EXPECT_EQ(none.web.limit_mib, 0u);
  EXPECT_FALSE(none.web.conservative.has_value());

  const auto set = webview_settings_from(env_of({{"KVOR_WEBVIEW_COMPOSITING", "never"},
                                                 {"KVOR_WEBVIEW_PAGE_CACHE", "1"},
                                                 {"KVOR_WEBVIEW_CACHE_MODEL", "web"},
                                                 {"KVOR_WEBVIEW_MEMORY_LIMIT_MB", "300"},
                                                 {"KVOR_WEBVIEW_MEMORY_CONSERVATIVE", "0.2"},
                                                 {"KVOR_WEBVIEW_MEMORY_STRICT", "0.4"},
                                                 {"KVOR_WEBVIEW_MEMORY_POLL_S", "5"},
                                                 {"KVOR_NETWORK_MEMORY_LIMIT_MB", "64"}}),
                                         problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(set.compositing, Compositing::Never);
  EXPECT_TRUE(set.page_cache);
  EXPECT_EQ(set.cache_model, CacheModel::Web);
  EXPECT_EQ(set.web.limit_mib, 300u);
  // Exact equality holds because the same decimal text always parses to the same double.
  EXPECT_EQ(set.web.conservative, 0.2);
  EXPECT_EQ(set.web.strict, 0.4);
  EXPECT_EQ(set.web.poll_seconds, 5.0);
  EXPECT_EQ(set.network.limit_mib, 64u);

  struct Case {
    const char* name;
    const char* value;
  };
  // Each case sets one variable to a value its parser refuses, and exactly one problem naming that
  // variable is expected. "8" is below the 16 MiB floor, "99999999999" overflows unsigned, "1.5"
  // and "0" fall outside the open interval, and "0.5" is not whole because from_chars stops at the
  // dot.
  for (const auto& c : std::vector<Case>{{"KVOR_WEBVIEW_COMPOSITING", "off"},
                                         {"KVOR_WEBVIEW_PAGE_CACHE", "yes"},
                                         {"KVOR_WEBVIEW_CACHE_MODEL", ""},
                                         {"KVOR_WEBVIEW_MEMORY_LIMIT_MB", "-1"},
                                         {"KVOR_WEBVIEW_MEMORY_LIMIT_MB", "8"},
                                         {"KVOR_WEBVIEW_MEMORY_LIMIT_MB", "99999999999"},
                                         {"KVOR_WEBVIEW_MEMORY_CONSERVATIVE", "1.5"},
                                         {"KVOR_WEBVIEW_MEMORY_STRICT", "0"},
                                         {"KVOR_WEBVIEW_MEMORY_POLL_S", "0.5"}}) {
    problems.clear();
    const auto s = webview_settings_from(env_of({{c.name, c.value}}), problems);
    ASSERT_EQ(problems.size(), 1u) << c.name << "=" << c.value;
    EXPECT_NE(problems[0].find(c.name), std::string::npos) << problems[0];
    // Compositing and page cache are compared with the all-default result rather than spelled out,
    // so a change of default does not break this loop.
    EXPECT_EQ(s.compositing, none.compositing);
    EXPECT_EQ(s.page_cache, none.page_cache);
    EXPECT_EQ(s.web.limit_mib, 0u);
    // No partial value survives a rejected one: every memory field stays unset.
    EXPECT_FALSE(s.web.conservative || s.web.strict || s.web.poll_seconds);
  }

  problems.clear();
  // Both thresholds parse on their own but cross, so the single problem comes from the ordering
  // check and both are dropped.
  const auto crossed = webview_settings_from(
      env_of({{"KVOR_WEBVIEW_MEMORY_CONSERVATIVE", "0.6"}, {"KVOR_WEBVIEW_MEMORY_STRICT", "0.5"}}), problems);
  EXPECT_EQ(problems.size(), 1u);
  EXPECT_FALSE(crossed.web.conservative || crossed.web.strict);
}

TEST(WebViewSettings, CompositesOnlyWhereAGpuRendersUnlessTold) {
  testing::TempDir dri;
  const auto no_env = env_of({});
  // An empty folder and a missing one both mean no GPU.
  EXPECT_FALSE(hardware_gl_available(no_env, dri.path()));
  EXPECT_FALSE(hardware_gl_available(no_env, dri.path() / "missing"));
  // Empty files are enough, since only the file names are looked at.
  std::ofstream(dri.path() / "card0");
  EXPECT_FALSE(hardware_gl_available(no_env, dri.path()));  // a display node alone renders nothing
  std::ofstream(dri.path() / "renderD128");
  EXPECT_TRUE(hardware_gl_available(no_env, dri.path()));
  // The forcing variable wins over an existing render node.
  EXPECT_FALSE(hardware_gl_available(env_of({{"LIBGL_ALWAYS_SOFTWARE", "1"}}), dri.path()));

  // Auto follows hardware_gl; Always and Never ignore it.
  EXPECT_TRUE(compositing_on(Compositing::Auto, true));
  EXPECT_FALSE(compositing_on(Compositing::Auto, false));
  EXPECT_TRUE(compositing_on(Compositing::Always, false));
  EXPECT_FALSE(compositing_on(Compositing::Never, true));
}

}  // namespace
}  // namespace kvor::shell::gtk
