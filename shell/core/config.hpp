#pragma once
// The built-in configuration: fixed at build time, assembled once at start-up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/assets.hpp"
#include "core/ports/window.hpp"

namespace kvor::shell {

struct MainWindowConfig {
  std::string label = "main";
  std::string title = "KVOR";  // never shown: the title is hidden
  std::string entry = "index.html";
  int width = 1080;
  int height = 720;
  Rgb background{90, 24, 128};  // "#5A1880", opaque, until the page sets its own colour
  bool hidden_title = true;
  bool resizable = true;
};

/// The largest update archive the updater downloads, unless the build settings say otherwise.
inline constexpr std::uint64_t kDefaultUpdateMaxBytes = 256ull * 1024 * 1024;

struct BuiltInConfig {
  std::string product_name;
  std::string version;
  std::string bundle_id;
  std::string executable_name = "app";
  std::string bundle_name = "Kvor";
  std::string microphone_usage = "Kvor needs access to your microphone to record audio messages in chat.";
  std::string url_type_name = "Kvor Desktop App";
  std::vector<std::string> deep_link_schemes{"kvor"};
  std::string update_endpoint;
  std::string minisign_public_key;
  std::string install_mode = "passive";
  std::uint64_t update_max_bytes = kDefaultUpdateMaxBytes;  // a larger download is refused
  std::string capability = "default";
  MainWindowConfig window;
  /// What the executable carries, however the port carries it: the web client's files and
  /// the notification sound (an MP3). An empty sound: play_notification_sound answers false.
  std::span<const AssetEntry> assets;
  std::span<const unsigned char> notification_sound;
};

/// Assembles the configuration from the build settings and the embedded asset table;
/// the error text says what is wrong with them.
std::variant<BuiltInConfig, std::string> assemble_config(std::span<const AssetEntry> assets);

inline constexpr std::size_t kAssemblyStackBytes = 8 * 1024 * 1024;

/// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. False when
/// the thread cannot be created.
bool run_on_large_stack(const std::function<void()>& work, std::size_t stack_bytes = kAssemblyStackBytes);

}  // namespace kvor::shell
