#pragma once
// A headless port for the tests: every interface of core/ports in one class that records
// what the core asks of it, a main loop the test runs by hand, an in-process
// single-instance registry, and a platform that runs the start-up sequence without any
// window system.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ports/ports.hpp"
#include "core/single_instance.hpp"
#include "core/startup.hpp"

namespace kvor::shell::testing {

// Records what the host asks of the desktop. One class implements every interface here;
// a port may as well split them over several.
class FakePort final : public Window,
                       public WebView,
                       public Notifications,
                       public TrayIcon,
                       public Desktop,
                       public EventLoop,
                       public HttpClient,
                       public FileSwap {
 public:
  std::vector<std::string> calls;
  Badge badge;
  NotificationRequest notification;
  std::string played;

  Ports ports() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

  // --- the window -----------------------------------------------------------------
  Host* host = nullptr;            // the host the window reports to, once open
  std::vector<std::string> steps;  // what the start-up sequence did: window, tray, run
  WindowState window;              // the window's state as the user left it
  bool visible = false;
  void open(Host& h, const MainWindowConfig& config, const WindowState& remembered) override {
    host = &h;
    window = remembered;
    visible = true;
    steps.push_back("window " + config.label + " " + std::to_string(remembered.width) + "x" +
                    std::to_string(remembered.height));
  }
  WindowState state() override { return window; }
  void window_op(WindowOp op) override {
    if (op == WindowOp::Show) visible = true;
    calls.push_back("window " + std::to_string(static_cast<int>(op)));
  }
  void hide() override {
    visible = false;
    calls.push_back("hide");
  }
  std::optional<Json> window_query(std::string_view op) override {
    if (op == "inner_size") return Json{{"width", 1080}, {"height", 720}};
    return std::nullopt;
  }
  void set_titlebar_color(Rgb c, bool dark) override {
    calls.push_back("color " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                    (dark ? " dark" : " light"));
  }
  void set_nav_enabled(bool back, bool forward) override {
    calls.push_back(std::string{"nav "} + (back ? "1" : "0") + (forward ? "1" : "0"));
  }

  // --- the web view ---------------------------------------------------------------
  std::string emit_error;  // when set, every host event fails with it
  void emit_to_page(std::string_view event, const Json& payload,
                    std::function<void(const std::string&)> failed) override {
    calls.push_back("emit " + std::string{event} + " " + payload.dump());
    if (!emit_error.empty()) failed(emit_error);
  }

  // --- notifications --------------------------------------------------------------
  /// The id this desktop gives every notification: opaque to the core, as any port's is.
  std::string notification_id = "fake-7";
  std::function<void(std::string_view)> clicked;  // as the core asked
  void post(const NotificationRequest& r, std::function<void(std::string, std::string)> posted) override {
    notification = r;
    calls.push_back("notify");
    posted(notification_id, "");
  }
  void on_clicked(std::function<void(std::string_view)> c) override { clicked = std::move(c); }
  void permission(std::function<void(std::string)> done) override { done("granted"); }
  void request_permission(std::function<void(bool)> done) override { done(true); }
  bool play_sound(const std::string& file) override {
    played = file;
    return true;
  }

  // --- the tray -------------------------------------------------------------------
  bool tray_fails = false;                     // the icon cannot be made
  bool tray_shown = true;                      // the desktop shows tray icons
  std::function<void()> tray_show, tray_quit;  // its menu's "Abrir Kvor" and "Sair"
  bool create(std::function<void()> show, std::function<void()> quit) override {
    steps.push_back("tray");
    if (tray_fails) return false;
    tray_show = std::move(show);
    tray_quit = std::move(quit);
    return true;
  }
  bool shown_by_desktop() const override { return tray_shown; }

  // --- the desktop ----------------------------------------------------------------
  void set_badge(const Badge& b) override { badge = b, calls.push_back("badge"); }
  bool open_with_system(const std::string& url) override {
    calls.push_back("open " + url);
    return url.rfind("https:", 0) == 0;
  }
  double idle_seconds() override { return 12.5; }
  /// The update target the core asks the port for.
  std::pair<std::string, std::string> target{"linux", "x86_64"};
  std::pair<std::string, std::string> update_target() override { return target; }

  // --- the event loop: work posted from the worker waits until the test pumps it ---
  std::function<void()> while_running;  // plays the user and the desktop inside run()
  bool quitting = false;
  std::mutex main_mutex, http_mutex;
  std::deque<std::function<void()>> main_queue;
  void run() override {
    steps.push_back("run");
    quitting = false;
    if (while_running) while_running();
    while (!quitting && pump()) {
    }
  }
  void quit() override {
    quitting = true;
    calls.push_back("quit");
  }
  void run_on_main(std::function<void()> work) override {
    std::lock_guard lock(main_mutex);
    main_queue.push_back(std::move(work));
  }
  bool pump() {
    std::function<void()> work;
    {
      std::lock_guard lock(main_mutex);
      if (main_queue.empty()) return false;
      work = std::move(main_queue.front());
      main_queue.pop_front();
    }
    work();
    return true;
  }

  // --- the updater's transport ----------------------------------------------------
  std::map<std::string, HttpReply> http;  // url → answer
  bool announce_length = true;            // send a Content-Length
  std::function<void()> while_fetching;   // runs on the worker inside each fetch
  Headers sent_headers;
  HttpReply fetch(const std::string& url, const Headers& headers, const HttpSink& sink) override {
    if (while_fetching) while_fetching();
    std::lock_guard lock(http_mutex);
    sent_headers = headers;
    auto it = http.find(url);
    if (it == http.end()) return HttpReply{0, {}, "unreachable"};
    const HttpReply& answer = it->second;
    if (answer.status < 200 || answer.status > 299) return {answer.status, {}, {}};
    if (!sink.started(announce_length ? answer.body.size() : 0)) return {answer.status, {}, "stopped"};
    for (std::size_t at = 0; at < answer.body.size(); at += 100)
      if (!sink.chunk(std::string_view{answer.body}.substr(at, 100))) return {answer.status, {}, "stopped"};
    return {answer.status, {}, {}};
  }
  void cancel_all() override {}

  // --- the installed folder ---------------------------------------------------------
  std::filesystem::path app_dir;
  std::filesystem::path application_dir() override { return app_dir; }
  /// Whether the folder exchange is offered; every exchange the installer asked for.
  bool can_exchange = true;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> exchanges;
  bool exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) override {
    std::lock_guard lock(http_mutex);
    exchanges.emplace_back(a, b);
    if (!can_exchange) return false;
    // The same result as an atomic exchange, in three renames: nothing else watches here.
    std::error_code ec;
    const auto aside = a.string() + ".exchanging";
    std::filesystem::rename(a, aside, ec);
    if (ec) return false;
    std::filesystem::rename(b, a, ec);
    if (ec) return std::filesystem::rename(aside, a, ec), false;
    std::filesystem::rename(aside, b, ec);
    return !ec;
  }
};

/// Instances by name, within this process: the first to ask is primary.
class FakeInstance final : public SingleInstance {
 public:
  explicit FakeInstance(std::string name) : name_(std::move(name)) {}
  ~FakeInstance() override {
    if (primary_) registry().erase(name_);
  }
  bool become_primary(std::function<void(std::vector<std::string>)> handed_over) override {
    if (registry().contains(name_)) return false;
    registry()[name_] = std::move(handed_over);
    primary_ = true;
    return true;
  }
  bool hand_over(const std::vector<std::string>& urls) override {
    auto it = registry().find(name_);
    if (it == registry().end()) return false;
    // Through the real message, as a port's transport carries it.
    auto decoded = decode_handover(encode_handover(urls));
    if (!decoded) return false;
    it->second(*decoded);
    return true;
  }

 private:
  static std::map<std::string, std::function<void(std::vector<std::string>)>>& registry() {
    static std::map<std::string, std::function<void(std::vector<std::string>)>> instances;
    return instances;
  }
  std::string name_;
  bool primary_ = false;
};

/// A whole headless port: the interfaces above and the single instance. `loop` plays the
/// user and the desktop while the event loop "runs"; the loop ends when it returns (or
/// when the core quits).
class FakePlatform {
 public:
  FakePort port;
  FakeInstance instance;
  std::function<void(FakePlatform&)> loop;

  explicit FakePlatform(std::string instance_name) : instance(std::move(instance_name)) {
    port.while_running = [this] {
      if (loop) loop(*this);
    };
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  /// Runs the start-up sequence on this port.
  StartupResult run(const BuiltInConfig& config, const Options& options, const HostPaths& paths) {
    return run_shell(port.ports(), instance, config, options, paths);
  }

  /// One call from the page, with the loop run until it is answered.
  Outcome call(const std::string& command, Json args = Json::object()) {
    auto answer = std::make_shared<std::optional<Outcome>>();
    port.host->handle_message(Json{{"command", command}, {"args", std::move(args)}}.dump(),
                              [answer](Outcome o) { answer->emplace(std::move(o)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answer->has_value() && std::chrono::steady_clock::now() < deadline)
      if (!port.pump()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return answer->has_value() ? std::move(**answer) : Outcome::fail("no answer");
  }
};

}  // namespace kvor::shell::testing
