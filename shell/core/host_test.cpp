#include "core/host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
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
  void post_notification(const NotificationRequest& r,
                         std::function<void(std::uint32_t, std::string)> posted) override {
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
  std::map<std::string, HttpReply> http;  // url → answer
  Headers sent_headers;
  std::filesystem::path app_dir;
  void http_get(const std::string& url, const Headers& headers, std::function<void(HttpReply)> done) override {
    sent_headers = headers;
    auto it = http.find(url);
    done(it == http.end() ? HttpReply{0, {}, "unreachable"} : it->second);
  }
  void http_download(const std::string& url, const Headers&, Download download) override {
    auto it = http.find(url);
    if (it == http.end() || it->second.status != 200) return download.done(it == http.end() ? HttpReply{} : it->second);
    download.started(it->second.body.size());
    for (std::size_t at = 0; at < it->second.body.size(); at += 100)
      download.chunk(std::min<std::size_t>(100, it->second.body.size() - at));
    download.done(it->second);
  }
  std::filesystem::path application_dir() override { return app_dir; }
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
            {{"title", "A <b>"},
             {"body", "x & y"},
             {"route", "/c/1/chat/2"},
             {"identifier", "kvor-1"},
             {"threadId", "2"}},
            "true",
            "notify"},
           {"play_notification_sound", Json::object(), "true", ""},
           {"notification_permission_status", Json::object(), "\"granted\"", ""},
           {"request_native_notification_permission", Json::object(), "true", ""},
       }) {
    f.port.calls.clear();
    auto outcome = f.call(c.command, c.args);
    ASSERT_TRUE(outcome.is_ok()) << c.command << ": " << outcome.error();
    EXPECT_EQ(outcome.value().dump(), c.answer) << c.command;
    if (c.port_call.empty())
      EXPECT_TRUE(f.port.calls.empty()) << c.command;
    else
      EXPECT_EQ(f.port.calls, std::vector<std::string>{c.port_call}) << c.command;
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
  auto posted =
      f.call("send_chat_notification",
             {{"title", "t"}, {"body", "b"}, {"route", "/c/1/chat/2"}, {"identifier", "kvor-1"}, {"threadId", ""}});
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

namespace kvor::shell {
namespace {

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64_of(const std::string& text) {
  std::string out;
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    for (int s : {18, 12, 6, 0}) out += alphabet[(v >> s) & 63];
  }
  if (i + 1 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16;
    out += std::string{alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += std::string{alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// A release 1.0.37 of an application folder, signed with a key made by minisign here.
struct UpdateFixture : Fixture {
  std::string archive;
  std::string signature;
  const std::string endpoint = "http://updates.test/api/desktop/updates/linux-x86_64/1.0.36";

  UpdateFixture() {
    const auto d = dir.path();
    std::filesystem::create_directories(d / "release");
    std::ofstream(d / "release" / ".kvor-app-folder");
    std::ofstream(d / "release" / "version") << "1.0.37";
    const auto q = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    EXPECT_EQ(std::system(("tar -czf " + q(d / "r.tar.gz") + " -C " + q(d / "release") + " .").c_str()), 0);
    EXPECT_EQ(
        std::system(("minisign -G -W -p " + q(d / "k.pub") + " -s " + q(d / "k.key") + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(
        std::system(("minisign -S -s " + q(d / "k.key") + " -m " + q(d / "r.tar.gz") + " >/dev/null 2>&1").c_str()), 0);
    archive = file_text(d / "r.tar.gz");
    signature = base64_of(file_text(d / "r.tar.gz.minisig"));
    config.version = "1.0.36";
    config.update_endpoint = "http://updates.test/api/desktop/updates/{{target}}-{{arch}}/{{current_version}}";
    config.minisign_public_key = base64_of(file_text(d / "k.pub"));
    port.app_dir = d / "app";
    std::filesystem::create_directories(port.app_dir);
    std::ofstream(port.app_dir / ".kvor-app-folder");
    std::ofstream(port.app_dir / "version") << "1.0.36";
    serve_manifest("1.0.37");
    port.http["http://updates.test/a.tar.gz"] = {200, archive, {}};
  }
  void serve_manifest(const std::string& version) {
    port.http[endpoint] = {
        200,
        Json{{"version", version},
             {"notes", "n"},
             {"pub_date", "2026-12-15T10:00:00Z"},
             {"platforms", {{"linux-x86_64", {{"url", "http://updates.test/a.tar.gz"}, {"signature", signature}}}}}}
            .dump(),
        {}};
  }
  std::vector<std::string> progress_events() const {
    std::vector<std::string> out;
    for (const auto& c : port.calls)
      if (c.rfind("emit updater-1 ", 0) == 0) out.push_back(Json::parse(c.substr(15))["event"]);
    return out;
  }
};

TEST(HostUpdater, ChecksDownloadsVerifiesAndInstalls) {
  UpdateFixture f;
  auto checked =
      f.call("plugin:updater|check", {{"headers", Json::array({Json::array({"X-Kvor-Install-Id", "abc"})})}});
  ASSERT_TRUE(checked.is_ok()) << checked.error();
  EXPECT_EQ(f.port.sent_headers, (Headers{{"X-Kvor-Install-Id", "abc"}}));
  const auto& update = checked.value();
  EXPECT_EQ(update["currentVersion"], "1.0.36");
  EXPECT_EQ(update["version"], "1.0.37");
  EXPECT_EQ(update["date"], "2026-12-15T10:00:00Z");
  EXPECT_EQ(update["rawJson"]["notes"], "n");

  auto downloaded = f.call("plugin:updater|download", {{"rid", update["rid"]}, {"onEvent", "updater-1"}});
  ASSERT_TRUE(downloaded.is_ok()) << downloaded.error();
  const auto events = f.progress_events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(std::count(events.begin(), events.end(), "Progress"), static_cast<long>((f.archive.size() + 99) / 100));

  auto installed = f.call("plugin:updater|install", {{"updateRid", update["rid"]}, {"bytesRid", downloaded.value()}});
  ASSERT_TRUE(installed.is_ok()) << installed.error();
  EXPECT_EQ(file_text(f.port.app_dir / "version"), "1.0.37");
}

TEST(HostUpdater, RefusesATamperedArchiveAndInstallsNothing) {
  UpdateFixture f;
  std::string tampered = f.archive;
  tampered[tampered.size() / 2] ^= 0x20;
  f.port.http["http://updates.test/a.tar.gz"].body = tampered;
  auto checked = f.call("plugin:updater|check");
  ASSERT_TRUE(checked.is_ok());
  auto downloaded =
      f.call("plugin:updater|download_and_install", {{"rid", checked.value()["rid"]}, {"onEvent", "updater-1"}});
  ASSERT_FALSE(downloaded.is_ok());
  EXPECT_EQ(downloaded.error(), "The signature verification failed");
  EXPECT_EQ(file_text(f.port.app_dir / "version"), "1.0.36");
}

TEST(HostUpdater, AnswersNoUpdateOrTheEndpointsFault) {
  struct Case {
    const char* what;
    std::function<void(UpdateFixture&)> arrange;
    std::string answer;  // the value, or "error: …"
  };
  const std::vector<Case> cases{
      {"204",
       [](UpdateFixture& f) {
         f.port.http[f.endpoint] = {204, {}, {}};
       },
       "null"},
      {"the same version", [](UpdateFixture& f) { f.serve_manifest("1.0.36"); }, "null"},
      {"an older version", [](UpdateFixture& f) { f.serve_manifest("1.0.9"); }, "null"},
      {"a 500",
       [](UpdateFixture& f) {
         f.port.http[f.endpoint] = {500, "{}", {}};
       },
       "error: update endpoint did not respond with a successful status code"},
      {"unreachable", [](UpdateFixture& f) { f.port.http.erase(f.endpoint); },
       "error: update endpoint did not respond with a successful status code"},
      {"no url",
       [](UpdateFixture& f) {
         f.port.http[f.endpoint] = {200, R"({"version":"1.0.37","signature":"s"})", {}};
       },
       "error: the `url` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    c.arrange(f);
    auto answer = f.call("plugin:updater|check");
    EXPECT_EQ(answer.is_ok() ? answer.value().dump() : "error: " + answer.error(), c.answer) << c.what;
  }
}

TEST(HostUpdater, NeverReplacesAFolderThatIsNotAnApplicationFolder) {
  UpdateFixture f;
  f.port.app_dir.clear();
  auto checked = f.call("plugin:updater|check");
  auto answer =
      f.call("plugin:updater|download_and_install", {{"rid", checked.value()["rid"]}, {"onEvent", "updater-1"}});
  ASSERT_FALSE(answer.is_ok());
  EXPECT_NE(answer.error().find("not installed as an application folder"), std::string::npos);
}

}  // namespace
}  // namespace kvor::shell
