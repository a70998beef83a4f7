#include "core/host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/test_support.hpp"

namespace kvor::shell {
namespace {

// Records what the host asks of the desktop.
class FakePort final : public DesktopPort {
 public:
  std::vector<std::string> calls;
  Badge badge;
  NotificationRequest notification;
  std::string played;

  void set_badge(const Badge& b) override { badge = b, calls.push_back("badge"); }
  bool open_with_system(const std::string& url) override {
    calls.push_back("open " + url);
    return url.rfind("https:", 0) == 0;
  }
  double idle_seconds() override { return 12.5; }
  void set_titlebar_color(Rgb c, bool dark) override {
    calls.push_back("color " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                    (dark ? " dark" : " light"));
  }
  void set_nav_enabled(bool back, bool forward) override {
    calls.push_back(std::string{"nav "} + (back ? "1" : "0") + (forward ? "1" : "0"));
  }
  void post_notification(const NotificationRequest& r, std::function<void(std::uint32_t, std::string)> posted) override {
    notification = r;
    calls.push_back("notify");
    posted(7, "");
  }
  void notification_permission(std::function<void(std::string)> done) override { done("granted"); }
  void request_notification_permission(std::function<void(bool)> done) override { done(true); }
  bool play_sound(const std::string& file) override {
    played = file;
    return true;
  }
  void window_op(WindowOp op) override { calls.push_back("window " + std::to_string(static_cast<int>(op))); }
  std::optional<Json> window_query(std::string_view op) override {
    if (op == "inner_size") return Json{{"width", 1080}, {"height", 720}};
    return std::nullopt;
  }
  void emit_to_page(std::string_view event, const Json& payload) override {
    calls.push_back("emit " + std::string{event} + " " + payload.dump());
  }
  void exit_process(int code) override { calls.push_back("exit " + std::to_string(code)); }
  void restart_process() override { calls.push_back("restart"); }
};

struct Fixture {
  testing::TempDir dir;
  BuiltInConfig config;
  FakePort port;
  Host host;

  Fixture() : host(make_config(config), paths(dir), port, {"kvor://app/c/1"}) {}
  static const BuiltInConfig& make_config(BuiltInConfig& c) {
    c.product_name = "Kvor";
    c.version = "1.0.36";
    c.bundle_id = "dev.kvor.test";
    return c;
  }
  static HostPaths paths(const testing::TempDir& d) {
    return {d.path() / "data", d.path() / "data" / "logs" / "Kvor.log", d.path() / "tmp"};
  }

  Outcome call(const std::string& command, Json args = Json::object()) {
    std::optional<Outcome> answer;
    host.handle_message(Json{{"command", command}, {"args", std::move(args)}}.dump(),
                        [&](Outcome o) { answer.emplace(std::move(o)); });
    EXPECT_TRUE(answer.has_value()) << command;
    return answer ? std::move(*answer) : Outcome::fail("no answer");
  }
};

TEST(Host, RegistersTheEightServicesInOrder) {
  Fixture f;
  EXPECT_EQ(f.host.initialised(), std::vector<std::string>(kServiceOrder.begin(), kServiceOrder.end()));
}

TEST(Host, CommandsAnswerAsTheBridgePromises) {
  Fixture f;
  struct Case {
    std::string command;
    Json args;
    std::string answer;
    std::string port_call;  // "" when the port is not called
  };
  for (const auto& c : std::vector<Case>{
           {"set_dock_badge", {{"label", "3"}}, "null", "badge"},
           {"set_dock_badge", {{"label", nullptr}}, "null", "badge"},
           {"set_dock_badge", Json::object(), "null", "badge"},
           {"set_nav_enabled", {{"back", false}, {"forward", true}}, "null", "nav 01"},
           {"open_native_url", {{"url", "https://example.com/a b"}}, "true", "open https://example.com/a b"},
           {"open_native_url", {{"url", "zoommtg://x"}}, "false", "open zoommtg://x"},
           {"open_native_url", {{"url", "no scheme"}}, "false", ""},
           {"get_idle_seconds", Json::object(), "12.5", ""},
           {"set_titlebar_color", {{"r", 1}, {"g", 2}, {"b", 255}, {"dark", true}}, "null", "color 1,2,255 dark"},
           {"send_chat_notification",
            {{"title", "A <b>"}, {"body", "x & y"}, {"route", "/c/1/chat/2"}, {"identifier", "kvor-1"}, {"threadId", "2"}},
            "true", "notify"},
           {"play_notification_sound", Json::object(), "true", ""},
           {"notification_permission_status", Json::object(), "\"granted\"", ""},
           {"request_native_notification_permission", Json::object(), "true", ""},
       }) {
    f.port.calls.clear();
    auto outcome = f.call(c.command, c.args);
    ASSERT_TRUE(outcome.is_ok()) << c.command << ": " << outcome.error();
    EXPECT_EQ(outcome.value().dump(), c.answer) << c.command;
    if (c.port_call.empty()) EXPECT_TRUE(f.port.calls.empty()) << c.command;
    else EXPECT_EQ(f.port.calls, std::vector<std::string>{c.port_call}) << c.command;
  }
  EXPECT_EQ(f.port.notification.title, "A <b>");  // plain: the port escapes for its server
  EXPECT_EQ(f.port.notification.thread_id, "2");
  EXPECT_EQ(f.host.notifications().route_for(7), "/c/1/chat/2");
}

TEST(Host, ArgumentFaultsNameTheArgumentAndTheCommandAndRunNothing) {
  Fixture f;
  struct Case {
    std::string command;
    Json args;
    std::string argument;
  };
  const Json note{{"title", "t"}, {"body", "b"}, {"route", "/"}, {"identifier", "i"}, {"threadId", ""}};
  std::vector<Case> cases{
      {"set_dock_badge", {{"label", 3}}, "label"},
      {"set_nav_enabled", {{"back", true}}, "forward"},
      {"set_nav_enabled", {{"back", "yes"}, {"forward", true}}, "back"},
      {"open_native_url", Json::object(), "url"},
      {"open_native_url", {{"url", 5}}, "url"},
      {"set_titlebar_color", {{"r", 1}, {"g", 2}, {"dark", true}}, "b"},
      {"set_titlebar_color", {{"r", 1}, {"g", 300}, {"b", 3}, {"dark", true}}, "g"},
      {"set_titlebar_color", {{"r", 1}, {"g", 2}, {"b", 3}, {"dark", 1}}, "dark"},
  };
  for (const char* key : {"title", "body", "route", "identifier", "threadId"}) {
    Json missing = note;
    missing.erase(key);
    cases.push_back({"send_chat_notification", missing, key});
    Json wrong = note;
    wrong[key] = nullptr;
    cases.push_back({"send_chat_notification", wrong, key});
  }
  for (const auto& c : cases) {
    f.port.calls.clear();
    auto outcome = f.call(c.command, c.args);
    ASSERT_FALSE(outcome.is_ok()) << c.command << " " << c.args.dump();
    EXPECT_NE(outcome.error().find("`" + c.argument + "`"), std::string::npos) << outcome.error();
    EXPECT_NE(outcome.error().find("`" + c.command + "`"), std::string::npos) << outcome.error();
    EXPECT_TRUE(f.port.calls.empty()) << c.command;
  }
}

TEST(Host, WindowOperationsOutsideTheTableFailAndChangeNothing) {
  Fixture f;
  for (const char* op : {"plugin:window|close", "plugin:window|set_size", "plugin:window|hide",
                         "plugin:window-state|save_window_state", "plugin:deep-link|register"}) {
    auto outcome = f.call(op, {{"label", "main"}, {"value", {{"width", 10}, {"height", 10}}}});
    EXPECT_FALSE(outcome.is_ok()) << op;
    EXPECT_NE(outcome.error().find("not allowed"), std::string::npos) << outcome.error();
  }
  EXPECT_TRUE(f.port.calls.empty());
  EXPECT_TRUE(f.call("plugin:window|show", {{"label", "main"}}).is_ok());
  EXPECT_FALSE(f.call("plugin:window|show", {{"label", "other"}}).is_ok());
  EXPECT_EQ(f.call("plugin:window|inner_size").value(), (Json{{"width", 1080}, {"height", 720}}));
}

TEST(Host, StoreOperationsPersistThroughTheFile) {
  Fixture f;
  auto rid = f.call("plugin:store|load", {{"path", "kvor-app.json"}, {"options", {{"autoSave", true}}}});
  ASSERT_TRUE(rid.is_ok()) << rid.error();
  EXPECT_EQ(f.call("plugin:store|get", {{"rid", rid.value()}, {"key", "install_id"}}).value().dump(), "[null,false]");
  EXPECT_TRUE(f.call("plugin:store|set", {{"rid", rid.value()}, {"key", "install_id"}, {"value", "abc"}}).is_ok());
  EXPECT_TRUE(f.call("plugin:store|save", {{"rid", rid.value()}}).is_ok());
  EXPECT_EQ(f.call("plugin:store|get", {{"rid", rid.value()}, {"key", "install_id"}}).value().dump(), "[\"abc\",true]");
  EXPECT_EQ(f.call("plugin:store|load", {{"path", "kvor-app.json"}}).value(), rid.value());  // same store

  std::ifstream in(f.dir.path() / "data" / "kvor-app.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(Json::parse(text.str()), (Json{{"install_id", "abc"}}));

  for (const char* path : {"../escape.json", "/etc/passwd", "sub/dir.json", "kvor-app.txt", ".hidden.json"}) {
    auto refused = f.call("plugin:store|load", {{"path", path}});
    EXPECT_FALSE(refused.is_ok()) << path;
  }
  EXPECT_FALSE(f.call("plugin:store|get", {{"rid", 999}, {"key", "x"}}).is_ok());
}

TEST(Host, EventsDeepLinksLogAndSoundFile) {
  Fixture f;
  EXPECT_TRUE(f.call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}).is_ok());
  EXPECT_EQ(f.port.calls.back(), R"(emit ping {"n":1})");
  EXPECT_EQ(f.call("plugin:deep-link|get_current").value(), Json::array({"kvor://app/c/1"}));
  EXPECT_TRUE(f.call("plugin:log|log", {{"level", 3}, {"message", "checked"}, {"location", "updates"}}).is_ok());
  std::ifstream log(f.dir.path() / "data" / "logs" / "Kvor.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("][webview:updates][INFO] checked\n"), std::string::npos) << text.str();

  EXPECT_EQ(notification_sound().size(), 16128u);
  ASSERT_TRUE(f.call("play_notification_sound").value().get<bool>());
  const auto sound = f.dir.path() / "tmp" / "kvor-notification.mp3";
  EXPECT_EQ(f.port.played, sound.string());
  EXPECT_EQ(std::filesystem::file_size(sound), 16128u);
}

}  // namespace
}  // namespace kvor::shell

namespace kvor::shell {
namespace {

std::string log_text(const Fixture& f) {
  std::ifstream in(f.dir.path() / "data" / "logs" / "Kvor.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Host, NotificationClicksGoToThePageWithTheirRouteOnceItIsLoaded) {
  Fixture f;
  auto posted = f.call("send_chat_notification", {{"title", "t"}, {"body", "b"}, {"route", "/c/1/chat/2"},
                                                  {"identifier", "kvor-1"}, {"threadId", ""}});
  ASSERT_TRUE(posted.is_ok());
  f.port.calls.clear();

  f.host.notification_clicked(7);  // before the page is there: logged and dropped
  EXPECT_TRUE(f.port.calls.empty());
  f.host.set_page_ready(true);
  f.host.notification_clicked(7);
  f.host.notification_clicked(99);  // not one of ours
  EXPECT_EQ(f.port.calls, std::vector<std::string>{"emit chat-notification-clicked \"/c/1/chat/2\""});
  const auto log = log_text(f);
  EXPECT_NE(log.find("[KvorNotif] click → emitting route /c/1/chat/2"), std::string::npos) << log;
  EXPECT_NE(log.find("[KvorNotif] APP_HANDLE não inicializado — clique descartado"), std::string::npos) << log;
}

TEST(Host, DeepLinksReceivedWhileRunningAreEmittedAsAList) {
  Fixture f;
  f.host.deep_links_received({});
  f.host.deep_links_received({"kvor://app/c/x/chat", "kvor://b"});
  EXPECT_EQ(f.port.calls, std::vector<std::string>{R"(emit deep-link://new-url ["kvor://app/c/x/chat","kvor://b"])"});
}

}  // namespace
}  // namespace kvor::shell
