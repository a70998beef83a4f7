// libFuzzer target: arbitrary bytes as a bridge message (decoded, checked and dispatched
// through the real host with a desktop that does nothing) and as an asset request path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/assets.hpp"
#include "core/host.hpp"

namespace {

using namespace kvor::shell;

class QuietPort final : public DesktopPort {
 public:
  void set_badge(const Badge&) override {}
  bool open_with_system(const std::string&) override { return false; }
  double idle_seconds() override { return -1; }
  void set_titlebar_color(Rgb, bool) override {}
  void set_nav_enabled(bool, bool) override {}
  void post_notification(const NotificationRequest&, std::function<void(std::uint32_t, std::string)> posted) override {
    posted(1, "");
  }
  void notification_permission(std::function<void(std::string)> done) override { done("default"); }
  void request_notification_permission(std::function<void(bool)> done) override { done(false); }
  bool play_sound(const std::string&) override { return false; }
  void window_op(WindowOp) override {}
  std::optional<Json> window_query(std::string_view) override { return std::nullopt; }
  void emit_to_page(std::string_view, const Json& payload) override {
    (void)payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void exit_process(int) override {}
  void restart_process() override {}
};

struct World {
  std::filesystem::path dir;
  BuiltInConfig config;
  QuietPort port;
  Host host;
  static std::filesystem::path make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvor-fuzz-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
  World()
      : dir(make_dir()),
        config(default_config()),
        host(config, HostPaths{dir / "data", dir / "Kvor.log", dir / "tmp"}, port, {}) {}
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
  static World world;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  int replies = 0;
  world.host.handle_message(text, [&](Outcome outcome) {
    ++replies;
    (void)outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace);
  });
  if (replies != 1) std::abort();  // every message gets exactly one answer

  const AssetEntry* asset = resolve_asset(kTable, text);
  if (!asset) std::abort();
  bool in_table = false;
  for (const auto& entry : kTable) in_table = in_table || &entry == asset;
  if (!in_table) std::abort();
  return 0;
}
