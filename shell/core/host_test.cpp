/*
 * Drives a whole Host through the headless FakePort. Each test builds a Fixture over a temporary
 * folder, sends commands as the page's JSON messages and pumps the fake main loop until the reply
 * arrives. It then checks the answer, the calls the port recorded and the files written. The later
 * groups check desktop events reaching the page and the updater. UpdateFixture signs a real
 * release archive with the tar and minisign command-line tools and serves it through the port's
 * URL map.
 */
#include "core/host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fake_platform.hpp"
#include "core/test_support.hpp"

namespace kvor::shell {
namespace {

// Reads in binary mode so that the bytes compare exactly, with no newline translation.
std::string file_contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing::FakePort;

// The member order matters: dir, config and port are built before host, because host's initialiser
// reads all three.
struct Fixture {
  testing::TempDir dir;
  BuiltInConfig config;
  FakePort port;
  Host host;

  /// `arrange` sets up the configuration and the desktop before the host starts.
  explicit Fixture(const std::function<void(Fixture&)>& arrange = {})
      : host(make_config(*this, arrange), paths(dir), port.ports(), {"kvor://app/c/1"}) {}
  // Runs inside host's initialiser, once config has been default-constructed. It fills the
  // defaults and lets `arrange` override them. It returns the member itself, so the Host's config
  // reference points at this fixture for as long as it lives.
  static const BuiltInConfig& make_config(Fixture& f, const std::function<void(Fixture&)>& arrange) {
    f.config.product_name = "Kvor";
    f.config.version = "1.0.36";
    f.config.bundle_id = "dev.kvor.test";
    f.config.notification_sound = testing::test_sound();
    if (arrange) arrange(f);
    return f.config;
  }
  // The data folder, the log file under data/logs, the cache folder, and an empty last field.
  static HostPaths paths(const testing::TempDir& d) {
    return {d.path() / "data", d.path() / "data" / "logs" / "Kvor.log", d.path() / "cache", {}};
  }

  /// Sends the call and runs the main loop until it is answered.
  Outcome call(const std::string& command, Json args = Json::object()) {
    // The slot is shared, so a reply that comes after the deadline still writes into live storage.
    auto answer = std::make_shared<std::optional<Outcome>>();
    host.handle_message(Json{{"command", command}, {"args", std::move(args)}}.dump(),
                        [answer](Outcome o) { answer->emplace(std::move(o)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Pumps the main queue. When the queue is empty, it sleeps 1 ms so a worker thread can post
    // the reply. It gives up after 20 seconds.
    while (!answer->has_value() && std::chrono::steady_clock::now() < deadline)
      if (!port.pump()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Drains whatever the reply left queued, such as emits, so that port.calls is complete before
    // the test checks it.
    while (port.pump()) {
    }
    // Reports a missing answer but still returns a failed Outcome, so the test goes on.
    EXPECT_TRUE(answer->has_value()) << command;
    return answer->has_value() ? std::move(**answer) : Outcome::fail("no answer");
  }
};

// The order comes from the start() calls in Host's constructor, and kServiceOrder must match it.
TEST(Host, RegistersTheEightServicesInOrder) {
  Fixture f;
  EXPECT_EQ(f.host.initialised(), std::vector<std::string>(kServiceOrder.begin(), kServiceOrder.end()));
}

// Each row gives a command, its JSON answer as dumped, and the single port call it must make.
TEST(Host, CommandsAnswerAsTheBridgePromises) {
  Fixture f;
  struct Case {
    std::string command;
    Json args;
    std::string answer;
    std::string port_call;  // "" when the port is not called
  };
  // A label of "3", null, or no label all reach set_badge. FakePort accepts only https URLs, so
  // zoommtg answers false, and "no scheme" answers false without reaching the port at all.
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
    // Cleared for each row, so every case sees only its own calls.
    f.port.calls.clear();
    auto outcome = f.call(c.command, c.args);
    ASSERT_TRUE(outcome.is_ok()) << c.command << ": " << outcome.error();
    EXPECT_EQ(outcome.value().dump(), c.answer) << c.command;
    if (c.port_call.empty())
      EXPECT_TRUE(f.port.calls.empty()) << c.command;
    else
      EXPECT_EQ(f.port.calls, std::vector<std::string>{c.port_call}) << c.command;
  }
  // The title reaches the port unescaped, and thread_id is taken from the page's threadId.
  EXPECT_EQ(f.port.notification.title, "A <b>");  // plain: the port escapes for its server
  EXPECT_EQ(f.port.notification.thread_id, "2");
  // The book maps the port's opaque id "fake-7" to the route that was sent, and a later click uses
  // this mapping.
  EXPECT_EQ(f.host.notifications().route_for("fake-7"), "/c/1/chat/2");
}

// Every fault must name both the argument and the command in backticks, and must fail before the
// port is touched.
TEST(Host, ArgumentFaultsNameTheArgumentAndTheCommandAndRunNothing) {
  Fixture f;
  struct Case {
    std::string command;
    Json args;
    std::string argument;
  };
  // A complete, valid set of notification arguments; the loop below removes each key once and sets
  // it to null once.
  const Json note{{"title", "t"}, {"body", "b"}, {"route", "/"}, {"identifier", "i"}, {"threadId", ""}};
  // Arguments that are missing, of the wrong type, or out of range. For example, g = 300 does not
  // fit a colour byte, rid -1 is negative, bytesRid 0.5 is not whole, and -2147483649 lies one
  // below the smallest 32-bit int.
  std::vector<Case> cases{
      {"set_dock_badge", {{"label", 3}}, "label"},
      {"set_nav_enabled", {{"back", true}}, "forward"},
      {"set_nav_enabled", {{"back", "yes"}, {"forward", true}}, "back"},
      {"open_native_url", Json::object(), "url"},
      {"open_native_url", {{"url", 5}}, "url"},
      {"set_titlebar_color", {{"r", 1}, {"g", 2}, {"dark", true}}, "b"},
      {"set_titlebar_color", {{"r", 1}, {"g", 300}, {"b", 3}, {"dark", true}}, "g"},
      {"set_titlebar_color", {{"r", 1}, {"g", 2}, {"b", 3}, {"dark", 1}}, "dark"},
      // Numbers out of range are refused before anything converts them.
      {"plugin:process|exit", {{"code", 1e300}}, "code"},
      {"plugin:process|exit", {{"code", -2147483649.0}}, "code"},
      {"plugin:process|exit", {{"code", 1.5}}, "code"},
      {"plugin:process|exit", {{"code", 4294967296ull}}, "code"},
      {"plugin:updater|download", {{"rid", 1e300}, {"onEvent", "e"}}, "rid"},
      {"plugin:updater|download", {{"rid", -1}, {"onEvent", "e"}}, "rid"},
      {"plugin:updater|install", {{"updateRid", 1}, {"bytesRid", 0.5}}, "bytesRid"},
      {"plugin:store|get", {{"rid", 18446744073709551615ull}, {"key", "k"}}, "rid"},
  };
  // Two cases for each of the five keys: the key absent, and the key null.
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
    // An empty call list proves that the refusal came before any port method ran.
    EXPECT_TRUE(f.port.calls.empty()) << c.command;
  }
}

TEST(Host, WindowOperationsOutsideTheTableFailAndChangeNothing) {
  Fixture f;
  for (const char* op : {"plugin:window|close", "plugin:window|set_size", "plugin:window|hide",
                         "plugin:window-state|save_window_state", "plugin:deep-link|register"}) {
    // Every operation gets the same plausible arguments, so the refusal depends on the command
    // name alone.
    auto outcome = f.call(op, {{"label", "main"}, {"value", {{"width", 10}, {"height", 10}}}});
    EXPECT_FALSE(outcome.is_ok()) << op;
    EXPECT_NE(outcome.error().find("not allowed"), std::string::npos) << outcome.error();
  }
  EXPECT_TRUE(f.port.calls.empty());
  // show is allowed only for the window labelled "main".
  EXPECT_TRUE(f.call("plugin:window|show", {{"label", "main"}}).is_ok());
  EXPECT_FALSE(f.call("plugin:window|show", {{"label", "other"}}).is_ok());
  // Answered by FakePort's window_query, which knows only inner_size.
  EXPECT_EQ(f.call("plugin:window|inner_size").value(), (Json{{"width", 1080}, {"height", 720}}));
}

TEST(Host, StoreOperationsPersistThroughTheFile) {
  Fixture f;
  // load answers a resource id, and later store commands address the store by that id.
  auto rid = f.call("plugin:store|load", {{"path", "kvor-app.json"}, {"options", {{"autoSave", true}}}});
  ASSERT_TRUE(rid.is_ok()) << rid.error();
  // get answers [value, found]; a key that was never set gives [null,false].
  EXPECT_EQ(f.call("plugin:store|get", {{"rid", rid.value()}, {"key", "install_id"}}).value().dump(), "[null,false]");
  EXPECT_TRUE(f.call("plugin:store|set", {{"rid", rid.value()}, {"key", "install_id"}, {"value", "abc"}}).is_ok());
  EXPECT_TRUE(f.call("plugin:store|save", {{"rid", rid.value()}}).is_ok());
  EXPECT_EQ(f.call("plugin:store|get", {{"rid", rid.value()}, {"key", "install_id"}}).value().dump(), "[\"abc\",true]");
  // Loading the same file again gives back the same rid, not a second store.
  EXPECT_EQ(f.call("plugin:store|load", {{"path", "kvor-app.json"}}).value(), rid.value());  // same store

  // save wrote the store as plain JSON into the data folder.
  std::ifstream in(f.dir.path() / "data" / "kvor-app.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(Json::parse(text.str()), (Json{{"install_id", "abc"}}));

  // Refused paths: a parent escape, an absolute path, a subfolder, a non-.json name, and a leading
  // dot.
  for (const char* path : {"../escape.json", "/etc/passwd", "sub/dir.json", "kvor-app.txt", ".hidden.json"}) {
    auto refused = f.call("plugin:store|load", {{"path", path}});
    EXPECT_FALSE(refused.is_ok()) << path;
  }
  // An id that no load handed out fails.
  EXPECT_FALSE(f.call("plugin:store|get", {{"rid", 999}, {"key", "x"}}).is_ok());
}

TEST(Host, EventsDeepLinksLogAndSoundFile) {
  Fixture f;
  EXPECT_TRUE(f.call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}).is_ok());
  // plugin:event|emit reaches the page through the port's emit_to_page unchanged.
  EXPECT_EQ(f.port.calls.back(), R"(emit ping {"n":1})");
  // The start URL that the Fixture passed to the Host's constructor.
  EXPECT_EQ(f.call("plugin:deep-link|get_current").value(), Json::array({"kvor://app/c/1"}));
  // Level 3 is written as INFO, and the location is prefixed with "webview:".
  EXPECT_TRUE(f.call("plugin:log|log", {{"level", 3}, {"message", "checked"}, {"location", "updates"}}).is_ok());
  std::ifstream log(f.dir.path() / "data" / "logs" / "Kvor.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("][webview:updates][INFO] checked\n"), std::string::npos) << text.str();

  ASSERT_TRUE(f.call("play_notification_sound").value().get<bool>());
  // The sound is written into the cache folder, and the port is asked to play that path.
  const auto sound = f.dir.path() / "cache" / "kvor-notification.mp3";
  EXPECT_EQ(f.port.played, sound.string());
  EXPECT_EQ(std::filesystem::file_size(sound), 16128u);
}

// The sound lives in the application's own cache folder, private to the user, and is used
// only while its content is the sound's: a changed file or a planted link is replaced.
TEST(Host, KeepsTheSoundFilePrivateAndReplacesAnyOtherContent) {
  Fixture f;
  namespace fs = std::filesystem;
  const auto dir = f.dir.path() / "cache";
  const auto sound = dir / "kvor-notification.mp3";
  const auto carried = testing::test_sound();
  const std::string expected(reinterpret_cast<const char*>(carried.data()), carried.size());
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  // Three starting states for the file: absent, the right size with the wrong bytes, and a link to
  // a file with the right bytes.
  const std::vector<Case> cases{
      {"nothing there", [] {}},
      {"same size, other bytes",
       [&] { std::ofstream(sound, std::ios::binary | std::ios::trunc) << std::string(expected.size(), 'x'); }},
      {"a link to another file",
       [&] {
         // The link's target holds the correct bytes, so only the fact that it is a link makes it
         // unacceptable.
         std::ofstream(f.dir.path() / "elsewhere", std::ios::binary) << expected;
         fs::remove(sound);
         fs::create_symlink(f.dir.path() / "elsewhere", sound);
       }},
  };
  for (const auto& c : cases) {
    c.plant();
    ASSERT_TRUE(f.call("play_notification_sound").value().get<bool>()) << c.what;
    // symlink_status looks at the entry itself rather than following it, so a planted link left in
    // place would show here.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(sound))) << c.what;
    EXPECT_EQ(file_contents(sound), expected) << c.what;
    // The file must be owner read/write only and the folder owner-only, on every run, including
    // over a planted file.
    EXPECT_EQ(fs::status(sound).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << c.what;
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << c.what;
  }
  // Exactly one entry is left: the sound itself.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

}  // namespace
}  // namespace kvor::shell

namespace kvor::shell {
namespace {

// The log is read fresh on each call, so it shows everything written so far.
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

  // Nothing reaches the port, but the click is logged as dropped; the second expected log line
  // below checks that.
  f.host.notification_clicked("fake-7");  // before the page is there: logged and dropped
  EXPECT_TRUE(f.port.calls.empty());
  f.host.set_page_ready(true);
  f.host.notification_clicked("fake-7");
  // An id the book does not hold emits nothing.
  f.host.notification_clicked("fake-99");  // not one of ours
  // Only the one click made after set_page_ready(true) reaches the page.
  EXPECT_EQ(f.port.calls, std::vector<std::string>{"emit chat-notification-clicked \"/c/1/chat/2\""});
  const auto log = log_text(f);
  EXPECT_NE(log.find("[KvorNotif] click → emitting route /c/1/chat/2"), std::string::npos) << log;
  EXPECT_NE(log.find("[KvorNotif] APP_HANDLE não inicializado — clique descartado"), std::string::npos) << log;
}

TEST(Host, LogsAHostEventThatCannotReachThePage) {
  Fixture f;
  f.call("send_chat_notification",
         {{"title", "t"}, {"body", "b"}, {"route", "/c/1/chat/2"}, {"identifier", "kvor-1"}, {"threadId", ""}});
  f.host.set_page_ready(true);
  // FakePort calls `failed` at once with this text for every emit.
  f.port.emit_error = "the page has no host bridge";
  f.host.notification_clicked("fake-7");
  f.host.titlebar_clicked("back");
  // The emit is still attempted; the failure only shows in the log, under each service's tag.
  EXPECT_EQ(f.port.calls.back(), "emit titlebar-action \"back\"");
  const auto log = log_text(f);
  EXPECT_NE(log.find("[KvorNotif] emit falhou: the page has no host bridge"), std::string::npos) << log;
  EXPECT_NE(log.find("[Titlebar] emit falhou: the page has no host bridge"), std::string::npos) << log;
}

TEST(Host, DeepLinksReceivedWhileRunningAreEmittedAsAList) {
  Fixture f;
  // An empty list emits nothing, since only one call is expected below.
  f.host.deep_links_received({});
  f.host.deep_links_received({"kvor://app/c/x/chat", "kvor://b"});
  // Both URLs go out in one event, as a JSON array.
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

// Standard Base64 with padding, used to hand the minisign key and signature over as text. For
// example, "ab" leaves two bytes after the loop, giving v = 0x616200 and then "YWI=".
std::string base64_of(const std::string& text) {
  std::string out;
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  // Encodes whole 3-byte groups only; the condition stops once fewer than three bytes remain.
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    for (int s : {18, 12, 6, 0}) out += alphabet[(v >> s) & 63];
  }
  // One leftover byte gives two characters and "==", and two leftover bytes give three characters
  // and "=".
  if (i + 1 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16;
    out += std::string{alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += std::string{alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// A release 1.0.37 of an application folder, signed with a key made by minisign here; its
// trusted comment names the version ("kvor 1.0.37") as the release script writes it.
struct UpdateFixture : Fixture {
  std::string archive;
  std::string signature;
  // The configured template, filled in with FakePort's target "linux", "x86_64" and the current
  // version 1.0.36.
  static constexpr const char* endpoint = "http://updates.test/api/desktop/updates/linux-x86_64/1.0.36";

  // Single-quotes a path for the shell commands below.
  static std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  /// The Base64 signature of the release archive with this trusted comment.
  static std::string sign(const std::filesystem::path& d, const std::string& comment) {
    // Signs r.tar.gz with the generated secret key; -t sets the trusted comment, which the updater
    // compares with the manifest's version.
    EXPECT_EQ(std::system(("minisign -S -s " + q(d / "k.key") + " -t '" + comment + "' -m " + q(d / "r.tar.gz") +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    return base64_of(file_text(d / "r.tar.gz.minisig"));
  }

  // The arrange step runs before the Host starts. It builds the release folder, tars it, makes a
  // key pair, then points the configuration at the endpoint and the public key and marks the
  // installed folder as 1.0.36.
  explicit UpdateFixture(std::uint64_t max_bytes = kDefaultUpdateMaxBytes)
      : Fixture([max_bytes](Fixture& f) {
          const auto d = f.dir.path();
          std::filesystem::create_directories(d / "release");
          // The same marker file is created in the installed application folder below.
          std::ofstream(d / "release" / ".kvor-app-folder");
          std::ofstream(d / "release" / "version") << "1.0.37";
          std::string payload(20000, '\0');  // does not compress: the archive stays larger than small limits
          // A xorshift sequence fills the payload, so gzip cannot shrink it.
          std::uint32_t x = 2463534242u;
          for (char& c : payload) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x & 0xff);
          }
          std::ofstream(d / "release" / "payload", std::ios::binary) << payload;
          // Archives the contents of the release folder, not the folder itself.
          EXPECT_EQ(std::system(("tar -czf " + q(d / "r.tar.gz") + " -C " + q(d / "release") + " .").c_str()), 0);
          // -W makes a key without a password, so signing needs no input.
          EXPECT_EQ(std::system(
                        ("minisign -G -W -p " + q(d / "k.pub") + " -s " + q(d / "k.key") + " >/dev/null 2>&1").c_str()),
                    0);
          f.config.version = "1.0.36";
          f.config.update_endpoint = "http://updates.test/api/desktop/updates/{{target}}-{{arch}}/{{current_version}}";
          f.config.minisign_public_key = base64_of(file_text(d / "k.pub"));
          f.config.update_max_bytes = max_bytes;
          // The folder the updater replaces, reported through application_dir.
          f.port.app_dir = d / "app";
          std::filesystem::create_directories(f.port.app_dir);
          std::ofstream(f.port.app_dir / ".kvor-app-folder");
          std::ofstream(f.port.app_dir / "version") << "1.0.36";
        }) {
    // The archive exists only after the arrange step, so it is read here, in the body.
    archive = file_text(dir.path() / "r.tar.gz");
    signature = sign(dir.path(), "kvor 1.0.37");
    // The manifest points at the archive's URL, which serves the signed bytes.
    serve_manifest("1.0.37");
    port.http["http://updates.test/a.tar.gz"] = {200, archive, {}};
  }
  // With no `sig`, the manifest carries the fixture's own signature for "kvor 1.0.37".
  void serve_manifest(const std::string& version, const std::string& sig = {}) {
    port.http[endpoint] = {
        200,
        Json{{"version", version},
             {"notes", "n"},
             {"pub_date", "2026-12-15T10:00:00Z"},
             {"platforms",
              {{"linux-x86_64",
                {{"url", "http://updates.test/a.tar.gz"}, {"signature", sig.empty() ? signature : sig}}}}}}
            .dump(),
        {}};
  }
  // Keeps the "event" field of each emit on channel updater-1; substr(15) skips the "emit
  // updater-1 " prefix.
  std::vector<std::string> progress_events() const {
    std::vector<std::string> out;
    for (const auto& c : port.calls)
      if (c.rfind("emit updater-1 ", 0) == 0) out.push_back(Json::parse(c.substr(15))["event"]);
    return out;
  }
  /// Every file under the test folder, with its size.
  std::map<std::string, std::uintmax_t> files() const {
    std::map<std::string, std::uintmax_t> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) out[std::filesystem::relative(e.path(), dir.path()).string()] = e.file_size();
    return out;
  }
};

TEST(HostUpdater, ChecksDownloadsVerifiesAndInstalls) {
  UpdateFixture f;
  auto checked =
      f.call("plugin:updater|check", {{"headers", Json::array({Json::array({"X-Kvor-Install-Id", "abc"})})}});
  ASSERT_TRUE(checked.is_ok()) << checked.error();
  // The headers given to check reach the HTTP transport.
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
  // FakePort sends the body in 100-byte chunks, each giving one Progress event; a 20123-byte
  // archive, for example, gives 202.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Progress"), static_cast<long>((f.archive.size() + 99) / 100));

  // install takes the update's rid and the downloaded bytes' rid, then replaces the folder, so its
  // version file now reads 1.0.37.
  auto installed = f.call("plugin:updater|install", {{"updateRid", update["rid"]}, {"bytesRid", downloaded.value()}});
  ASSERT_TRUE(installed.is_ok()) << installed.error();
  EXPECT_EQ(file_text(f.port.app_dir / "version"), "1.0.37");
}

TEST(HostUpdater, RefusesATamperedArchiveAndInstallsNothing) {
  UpdateFixture f;
  std::string tampered = f.archive;
  // Flips one bit in the middle, so the served bytes no longer match the signature.
  tampered[tampered.size() / 2] ^= 0x20;
  f.port.http["http://updates.test/a.tar.gz"].body = tampered;
  auto checked = f.call("plugin:updater|check");
  ASSERT_TRUE(checked.is_ok());
  auto downloaded =
      f.call("plugin:updater|download_and_install", {{"rid", checked.value()["rid"]}, {"onEvent", "updater-1"}});
  ASSERT_FALSE(downloaded.is_ok());
  EXPECT_EQ(downloaded.error(), "The signature verification failed");
  // The installed folder is left as it was.
  EXPECT_EQ(file_text(f.port.app_dir / "version"), "1.0.36");
}

TEST(HostUpdater, AnswersNoUpdateOrTheEndpointsFault) {
  struct Case {
    const char* what;
    std::function<void(UpdateFixture&)> arrange;
    std::string answer;  // the value, or "error: …"
  };
  // Each case is an endpoint answer. A 204, or a version that is not newer, answers null; a 500
  // and an unreachable endpoint give the same error.
  const std::vector<Case> cases{
      {"204",
       [](UpdateFixture& f) {
         f.port.http[f.endpoint] = {204, {}, {}};
       },
       "null"},
      {"the same version", [](UpdateFixture& f) { f.serve_manifest("1.0.36", f.sign(f.dir.path(), "kvor 1.0.36")); },
       "null"},
      {"an older version", [](UpdateFixture& f) { f.serve_manifest("1.0.9", f.sign(f.dir.path(), "kvor 1.0.9")); },
       "null"},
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
    // A fresh fixture for each case, because `arrange` changes what is served.
    UpdateFixture f;
    c.arrange(f);
    auto answer = f.call("plugin:updater|check");
    EXPECT_EQ(answer.is_ok() ? answer.value().dump() : "error: " + answer.error(), c.answer) << c.what;
  }
}

// An old, genuinely signed release served under a newer manifest version must not install:
// the signed trusted comment decides, and it has to equal the manifest's version.
TEST(HostUpdater, RefusesAManifestVersionTheSignatureDoesNotName) {
  struct Case {
    const char* what;
    std::string manifest_version;
    std::string comment;
    std::string error;  // part of the check's error
  };
  const std::vector<Case> cases{
      {"an old release announced as 9.9.9", "9.9.9", "kvor 1.0.30",
       "the signed version 1.0.30 does not match the manifest's version 9.9.9"},
      {"a newer manifest over this release", "1.0.38", "kvor 1.0.37",
       "the signed version 1.0.37 does not match the manifest's version 1.0.38"},
      {"a comment without a version", "1.0.37", "timestamp:1765800000", "does not name a version"},
      {"a version with trailing words", "1.0.37", "kvor 1.0.37 beta", "does not name a version"},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    // Both the signature and the manifest are genuine, yet check itself refuses, before any
    // download.
    f.serve_manifest(c.manifest_version, f.sign(f.dir.path(), c.comment));
    auto answer = f.call("plugin:updater|check");
    ASSERT_FALSE(answer.is_ok()) << c.what;
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.what << ": " << answer.error();
    EXPECT_EQ(file_text(f.port.app_dir / "version"), "1.0.36") << c.what;
  }
  // A signature of another key cannot vouch for a version either.
  UpdateFixture f, other;
  f.serve_manifest("1.0.37", other.signature);
  auto answer = f.call("plugin:updater|check");
  ASSERT_FALSE(answer.is_ok());
  EXPECT_NE(answer.error().find("another key"), std::string::npos) << answer.error();
}

TEST(HostUpdater, RefusesAnOversizedDownloadAndWritesNothingOutsideTheDownloadFolder) {
  // The download is refused whether or not the length is announced; only when the refusal happens
  // differs.
  for (bool announced : {true, false}) {
    // The archive is far larger than the 1000-byte limit.
    UpdateFixture f(1000);  // the archive is larger than this
    ASSERT_GT(f.archive.size(), 1000u);
    f.port.announce_length = announced;
    auto checked = f.call("plugin:updater|check");
    ASSERT_TRUE(checked.is_ok()) << checked.error();
    const auto before = f.files();
    auto answer =
        f.call("plugin:updater|download_and_install", {{"rid", checked.value()["rid"]}, {"onEvent", "updater-1"}});
    ASSERT_FALSE(answer.is_ok()) << announced;
    EXPECT_NE(answer.error().find("allowed"), std::string::npos) << answer.error();
    auto after = f.files();
    // The log is the one file allowed to differ from `before`.
    EXPECT_EQ(after.erase("data/logs/Kvor.log"), 1u);       // the refusal is logged...
    EXPECT_EQ(after, before) << "announced " << announced;  // ...and no other file is left or added anywhere
    EXPECT_NE(log_text(f).find("refused: the update"), std::string::npos) << log_text(f);
    // The download folder exists but holds nothing afterwards.
    EXPECT_TRUE(std::filesystem::is_directory(f.dir.path() / "data" / "updates"));
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.path() / "data" / "updates"));
    EXPECT_EQ(file_text(f.port.app_dir / "version"), "1.0.36");
    // Refused before a single byte was taken when the length was announced.
    const auto events = f.progress_events();
    // With an announced length, `started` refuses before any chunk arrives. Without one, ten
    // 100-byte chunks bring the total to exactly 1000 bytes and are accepted; the eleventh would
    // exceed the limit and is refused.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Progress"), announced ? 0 : 10);
  }
}

TEST(HostUpdater, DownloadsOffTheMainThreadWhileCommandsStillAnswer) {
  UpdateFixture f;
  auto checked = f.call("plugin:updater|check");
  ASSERT_TRUE(checked.is_ok());
  const auto main_thread = std::this_thread::get_id();
  std::atomic<bool> release{false};
  std::thread::id fetched_on;
  // Holds the transfer on the worker thread until `release` is set, and records which thread ran
  // it.
  f.port.while_fetching = [&] {
    fetched_on = std::this_thread::get_id();
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::optional<Outcome> done;
  // Sent without pumping, so the reply can only arrive through a later pump.
  f.host.handle_message(Json{{"command", "plugin:updater|download_and_install"},
                             {"args", {{"rid", checked.value()["rid"]}, {"onEvent", "updater-1"}}}}
                            .dump(),
                        [&](Outcome o) { done.emplace(std::move(o)); });
  // The transfer is held on the worker; the main thread answers other calls meanwhile.
  EXPECT_EQ(f.call("get_idle_seconds").value(), 12.5);
  // f.call drained the queue, but the held fetch has not yet posted anything.
  EXPECT_FALSE(done.has_value());
  release = true;
  // Pumps for up to about 20 seconds, sleeping 1 ms whenever the queue is empty.
  for (int i = 0; i < 20000 && !done; ++i)
    if (!f.port.pump()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->is_ok()) << done->error();
  EXPECT_NE(fetched_on, main_thread);
  EXPECT_EQ(file_text(f.port.app_dir / "version"), "1.0.37");
  // The downloaded archive is deleted once it is installed.
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.path() / "data" / "updates"));  // the archive is gone once installed
}

TEST(HostUpdater, NeverReplacesAFolderThatIsNotAnApplicationFolder) {
  UpdateFixture f;
  // With no application folder, the installer has nothing it may replace.
  f.port.app_dir.clear();
  auto checked = f.call("plugin:updater|check");
  auto answer =
      f.call("plugin:updater|download_and_install", {{"rid", checked.value()["rid"]}, {"onEvent", "updater-1"}});
  ASSERT_FALSE(answer.is_ok());
  EXPECT_NE(answer.error().find("not installed as an application folder"), std::string::npos);
}

}  // namespace
}  // namespace kvor::shell
