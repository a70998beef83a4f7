// The start-up sequence on a headless port: no window system, the same order and
// behaviour a desktop port gets, with the bridge and the updater driven end to end.
#include "core/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/fake_platform.hpp"
#include "core/test_support.hpp"

namespace kvor::shell {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct World {
  testing::TempDir dir;
  BuiltInConfig config;
  HostPaths paths;
  std::string name;
  World() {
    config.product_name = "Kvor";
    config.version = "1.0.36";
    config.bundle_id = "dev.kvor.startup";
    config.update_endpoint = "http://updates.test/{{target}}-{{arch}}/{{current_version}}";
    paths = {dir.path() / "data", dir.path() / "data" / "logs" / "Kvor.log", dir.path() / "cache", {}};
    config.notification_sound = testing::test_sound();
    name = instance_name(config.bundle_id, paths.data_dir);
  }
};

TEST(Startup, RunsTheSequenceThenSavesTheWindowStateAndExits) {
  World w;
  {
    FakePlatform platform(w.name);
    platform.loop = [&w](FakePlatform& p) {
      // The page uses the bridge; the user resizes the window, then quits from the menu.
      EXPECT_EQ(p.call("plugin:app|version").value(), "1.0.36");
      EXPECT_TRUE(p.call("set_dock_badge", {{"label", "3"}}).is_ok());
      EXPECT_EQ(p.port.badge.count, 3);
      EXPECT_FALSE(p.call("plugin:window|close").is_ok());  // not in the permission table
      // A chat notification goes out in plain text and its click, known by the port's own
      // id, comes back to the loaded page as the notification's route.
      ASSERT_TRUE(p.call("send_chat_notification", {{"title", "Ana"},
                                                    {"body", "a <b> c"},
                                                    {"route", "/c/1/chat/9"},
                                                    {"identifier", "m-1"},
                                                    {"threadId", "9"}})
                      .is_ok());
      EXPECT_EQ(p.port.notification.body, "a <b> c");
      p.port.host->set_page_ready(true);
      p.port.clicked(p.port.notification_id);  // as the desktop reports it
      EXPECT_EQ(p.port.calls.back(), R"(emit chat-notification-clicked "/c/1/chat/9")");
      // The same identifier again replaces the notification the desktop knows.
      p.port.notification_id = "fake-8";
      ASSERT_TRUE(
          p.call("send_chat_notification",
                 {{"title", "Ana"}, {"body", "d"}, {"route", "/c/1/chat/9"}, {"identifier", "m-1"}, {"threadId", "9"}})
              .is_ok());
      EXPECT_EQ(p.port.notification.replaces, "fake-7");
      // The sound the port carries is played from the application's cache folder.
      EXPECT_EQ(p.call("play_notification_sound").value(), true);
      EXPECT_EQ(p.port.played, (w.paths.cache_dir / "kvor-notification.mp3").string());
      p.port.window.width = 900;
      EXPECT_TRUE(p.call("plugin:process|exit", {{"code", 0}}).is_ok());
    };
    const auto result = platform.run(w.config, Options{}, w.paths);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.restart);
    EXPECT_EQ(platform.port.steps, (std::vector<std::string>{"window main 1080x720", "tray", "run"}));
    EXPECT_FALSE(platform.port.clicked);  // the host is gone: clicks no longer reach it
    const auto state = Json::parse(text_of(w.paths.data_dir / kWindowStateFile));
    EXPECT_EQ(state["main"]["width"], 900);
    EXPECT_NE(text_of(w.paths.log_file).find("[kvor][INFO] starting Kvor 1.0.36"), std::string::npos);
  }

  // The next start opens the window at the size it had.
  FakePlatform again(w.name);
  again.run(w.config, Options{}, w.paths);
  EXPECT_EQ(again.port.steps.front(), "window main 900x720");
}

TEST(Startup, ALaterLaunchHandsItsLinksToTheRunningOneAndEnds) {
  World w;
  FakePlatform first(w.name);
  StartupResult second_result{-1, false};
  FakePlatform second(w.name);
  first.loop = [&](FakePlatform&) {
    Options links;
    links.urls = {"kvor://app/c/1/chat", "https://elsewhere.example/x"};
    second_result = second.run(w.config, links, w.paths);
    Options none;
    FakePlatform third(w.name);
    EXPECT_EQ(third.run(w.config, none, w.paths).exit_code, 0);
  };
  first.run(w.config, Options{}, w.paths);
  EXPECT_EQ(second_result.exit_code, 0);
  EXPECT_TRUE(second.port.steps.empty());  // it never opened a window
  // Un-minimised, shown and focused both times; only the app's own links reached the page.
  for (const char* op : {"window 0", "window 1", "window 2"})
    EXPECT_EQ(std::count(first.port.calls.begin(), first.port.calls.end(), op), 2) << op;
  EXPECT_NE(std::find(first.port.calls.begin(), first.port.calls.end(),
                      R"(emit deep-link://new-url ["kvor://app/c/1/chat"])"),
            first.port.calls.end());
}

TEST(Startup, ATrayThatCannotBeMadeStopsTheStartUp) {
  World w;
  FakePlatform platform(w.name);
  platform.port.tray_fails = true;
  bool looped = false;
  platform.loop = [&](FakePlatform&) { looped = true; };
  EXPECT_EQ(platform.run(w.config, Options{}, w.paths).exit_code, kSetupFailedExit);
  EXPECT_FALSE(looped);
}

// How the window and the run end, decided in the core for every port: closing hides the
// window only where the tray can bring it back; the tray's "Sair", Ctrl+Q and the page's
// exit end the loop with their code, and the window's state is saved each time.
TEST(Startup, CloseHidesOnlyWhereTheTrayShowsAndEveryQuitSavesTheWindow) {
  struct Case {
    const char* what;
    bool tray_shown;
    std::function<void(FakePlatform&)> act;
    bool still_running;  // the loop went on after the act
    int exit_code;
  };
  const std::vector<Case> cases{
      {"close with a tray", true, [](FakePlatform& p) { p.port.host->close_window(); }, true, 0},
      {"close without a tray", false, [](FakePlatform& p) { p.port.host->close_window(); }, false, 0},
      {"the tray's Sair", true, [](FakePlatform& p) { p.port.tray_quit(); }, false, 0},
      {"Ctrl+Q", true, [](FakePlatform& p) { p.port.host->quit(); }, false, 0},
      {"the page's exit", true,
       [](FakePlatform& p) {
         ASSERT_TRUE(p.call("plugin:process|exit", {{"code", 3}}).is_ok());
       },
       false, 3},
  };
  for (const auto& c : cases) {
    World w;
    FakePlatform platform(w.name);
    platform.port.tray_shown = c.tray_shown;
    bool still_running = false;
    platform.loop = [&](FakePlatform& p) {
      p.port.window.width = 640;
      c.act(p);
      still_running = !p.port.quitting;
      // The tray's "Abrir Kvor" brings a hidden window back.
      if (still_running) {
        EXPECT_FALSE(p.port.visible) << c.what;
        p.port.tray_show();
        EXPECT_TRUE(p.port.visible) << c.what;
      }
    };
    const auto result = platform.run(w.config, Options{}, w.paths);
    EXPECT_EQ(still_running, c.still_running) << c.what;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_FALSE(result.restart) << c.what;
    EXPECT_EQ(Json::parse(text_of(w.paths.data_dir / kWindowStateFile))["main"]["width"], 640) << c.what;
  }
}

// The updater from check to install and the restart, through the bridge of a shell that
// started the ordinary way, with a release signed by minisign here.
TEST(Startup, UpdatesAndRestartsEndToEnd) {
  World w;
  const auto d = w.dir.path();
  const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
  fs::create_directories(d / "release");
  std::ofstream(d / "release" / "version") << "1.0.37";
  ASSERT_EQ(std::system(("tar -czf " + q(d / "r.tar.gz") + " -C " + q(d / "release") + " .").c_str()), 0);
  ASSERT_EQ(std::system(("minisign -G -W -p " + q(d / "k.pub") + " -s " + q(d / "k.key") + " >/dev/null 2>&1").c_str()),
            0);
  ASSERT_EQ(std::system(
                ("minisign -S -s " + q(d / "k.key") + " -t 'kvor 1.0.37' -m " + q(d / "r.tar.gz") + " >/dev/null 2>&1")
                    .c_str()),
            0);
  const auto b64 = [](const std::string& bytes) {
    std::string out;
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
      const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
      for (int shift : {18, 12, 6, 0}) out += abc[(v >> shift) & 63];
    }
    if (const auto left = bytes.size() - i; left > 0) {
      unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      out += abc[(v >> 18) & 63];
      out += abc[(v >> 12) & 63];
      out += left == 2 ? abc[(v >> 6) & 63] : '=';
      out += '=';
    }
    return out;
  };
  w.config.minisign_public_key = b64(text_of(d / "k.pub"));
  FakePlatform platform(w.name);
  platform.port.target = {"headless", "test"};  // the port names its platform
  platform.port.app_dir = d / "app";
  fs::create_directories(platform.port.app_dir);
  std::ofstream(platform.port.app_dir / "version") << "1.0.36";
  platform.port.http["http://updates.test/headless-test/1.0.36"] = {
      200,
      Json{{"version", "1.0.37"},
           {"url", "http://updates.test/r.tar.gz"},
           {"signature", b64(text_of(d / "r.tar.gz.minisig"))}}
          .dump(),
      {}};
  platform.port.http["http://updates.test/r.tar.gz"] = {200, text_of(d / "r.tar.gz"), {}};
  platform.loop = [](FakePlatform& p) {
    auto update = p.call("plugin:updater|check", {{"headers", Json::array()}});
    ASSERT_TRUE(update.is_ok()) << update.error();
    auto installed =
        p.call("plugin:updater|download_and_install", {{"rid", update.value()["rid"]}, {"onEvent", "progress"}});
    ASSERT_TRUE(installed.is_ok()) << installed.error();
    EXPECT_TRUE(p.call("plugin:process|restart").is_ok());
  };
  const auto result = platform.run(w.config, Options{}, w.paths);
  EXPECT_TRUE(result.restart);
  EXPECT_EQ(text_of(platform.port.app_dir / "version"), "1.0.37");
  // The new folder went in through the port's folder exchange, and nothing is left beside it.
  ASSERT_EQ(platform.port.exchanges.size(), 1u);
  EXPECT_EQ(platform.port.exchanges[0].second, platform.port.app_dir);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(d)) beside.push_back(e.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside,
            (std::vector<std::string>{"app", "data", "k.key", "k.pub", "r.tar.gz", "r.tar.gz.minisig", "release"}));
}

}  // namespace
}  // namespace kvor::shell
