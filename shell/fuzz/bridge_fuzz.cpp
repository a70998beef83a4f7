// libFuzzer target: arbitrary bytes as a bridge message (decoded, checked and dispatched
// through the real host with a desktop that does nothing) and as an asset request path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/assets.hpp"
#include "core/host.hpp"

namespace {

using namespace kvor::shell;

// Every interface of the port in one class that does nothing; the main loop's work waits
// in a queue until the harness runs it.
class QuietPort final : public Window,
                        public WebView,
                        public Notifications,
                        public TrayIcon,
                        public Desktop,
                        public EventLoop,
                        public HttpClient,
                        public FileSwap {
 public:
  // The same object serves all eight port interfaces, so Host talks to one QuietPort for
  // everything.
  Ports ports() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

  void open(Host&, const MainWindowConfig&, const WindowState&) override {}
  WindowState state() override { return {}; }
  void window_op(WindowOp) override {}
  void hide() override {}
  std::optional<Json> window_query(std::string_view) override { return std::nullopt; }
  void set_titlebar_color(Rgb, bool) override {}
  void set_nav_enabled(bool, bool) override {}
  // Serializing with the replace handler exercises the payload without throwing on invalid UTF-8
  // that came from fuzz input.
  void emit_to_page(std::string_view, const Json& payload, std::function<void(const std::string&)>) override {
    (void)payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void post(const NotificationRequest&, std::function<void(std::string, std::string)> posted) override {
    // Calls back synchronously with "1" and an empty string, so a caller waiting on the posted
    // callback completes.
    posted("1", "");
  }
  void on_clicked(std::function<void(std::string_view)>) override {}
  void permission(std::function<void(std::string)> done) override { done("default"); }
  void request_permission(std::function<void(bool)> done) override { done(false); }
  bool play_sound(const std::string&) override { return false; }
  bool create(std::function<void()>, std::function<void()>) override { return true; }
  bool shown_by_desktop() const override { return false; }
  void set_badge(const Badge&) override {}
  bool open_with_system(const std::string&) override { return false; }
  double idle_seconds() override { return -1; }
  std::pair<std::string, std::string> update_target() override { return {"linux", "x86_64"}; }
  void run() override {}
  void quit() override {}
  // Main-thread work is only queued here and runs when the harness calls run_one; the worker
  // thread can also post, so the mutex guards the queue.
  void run_on_main(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Takes one item under the lock and runs it after releasing the lock, since the work may call
  // run_on_main itself; returns false when the queue is empty.
  bool run_one() {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return false;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    return true;
  }
  HttpReply fetch(const std::string&, const Headers&, const HttpSink&) override { return {0, {}, "offline"}; }
  void cancel_all() override {}
  std::filesystem::path application_dir() override { return {}; }
  bool exchange_folders(const std::filesystem::path&, const std::filesystem::path&) override { return false; }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

struct World {
  std::filesystem::path dir;
  BuiltInConfig config;
  QuietPort port;
  Host host;
  // mkdtemp fills in the XXXXXX in place, so the pattern must be a mutable buffer; each process
  // gets a fresh directory.
  static std::filesystem::path make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvor-fuzz-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
  // Members initialize in declaration order, so dir, config and port exist before host is built
  // from them.
  World()
      : dir(make_dir()),
        config(default_config()),
        host(config, HostPaths{dir / "data", dir / "Kvor.log", dir / "cache", {}}, port.ports(), {}) {}
  static BuiltInConfig default_config() {
    BuiltInConfig c;
    c.product_name = "Kvor";
    c.version = "1.0.36";
    c.bundle_id = "dev.kvor.fuzz";
    return c;
  }
};

const AssetEntry kTable[] = {
    {"index.html", "text/html", nullptr, 0, 0},
    {"assets/app.js", "text/javascript", nullptr, 0, 0},
    {"docs/index.html", "text/html", nullptr, 0, 0},
    {"about.html", "text/html", nullptr, 0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the temporary directory, port and host persist across all inputs in one process.
  static World world;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The counter lives in a shared_ptr so the callback, which may run later from the queue, always
  // has valid storage.
  auto replies = std::make_shared<int>(0);
  world.host.handle_message(text, [replies](Outcome outcome) {
    ++*replies;
    (void)outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace);
  });
  // Calls that go through the worker answer from the main loop: run it until they do.
  for (int spins = 0; *replies == 0 && spins < 200000; ++spins)
    if (!world.port.run_one()) std::this_thread::yield();
  // Drains work queued after the reply so it doesn't carry over into the next input.
  while (world.port.run_one()) {
  }
  if (*replies != 1) std::abort();  // every message gets exactly one answer

  // The same bytes are then used as an asset path, and the harness requires resolve_asset to
  // return non-null for any path.
  const AssetEntry* asset = resolve_asset(kTable, text);
  if (!asset) std::abort();
  bool in_table = false;
  // Compares addresses, so the result must point at one of kTable's own entries rather than a
  // copy.
  for (const auto& entry : kTable) in_table = in_table || &entry == asset;
  if (!in_table) std::abort();
  return 0;
}
