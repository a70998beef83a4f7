#pragma once
// One instance per data folder: a later launch hands its links to the running instance,
// which shows its window, and ends. The port owns the transport (a local socket here);
// the message and its limits are the same on every desktop.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvor::shell {

/// A hand-over larger than this is refused unread.
inline constexpr std::size_t kMaxHandoverBytes = 64 * 1024;
inline constexpr std::size_t kMaxHandoverUrls = 32;

/// The message a later launch sends: its start-up links (none: just show the window).
std::string encode_handover(const std::vector<std::string>& urls);
/// The links of a hand-over, or nullopt when the text is not one (or passes the limits).
std::optional<std::vector<std::string>> decode_handover(std::string_view text);

/// A short name that differs for every data folder, so that the instances of two data
/// folders (two users of a machine, or tests) never meet: "<bundle id>-<16 hex digits>".
std::string instance_name(std::string_view bundle_id, const std::filesystem::path& data_dir);

/// What a port provides to keep one instance.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  /// True when this process is now the running instance; `handed_over` then gets the links
  /// of every later launch (on the main thread). False when another instance runs.
  virtual bool become_primary(std::function<void(std::vector<std::string> urls)> handed_over) = 0;
  /// Sends the links to the running instance; false when it could not be reached.
  virtual bool hand_over(const std::vector<std::string>& urls) = 0;
};

}  // namespace kvor::shell
