#pragma once
// The shell's log file: Info and above, one line per record,
// "[" date time "][" target "][" level "] " message, rotated before it would pass
// 40 000 bytes, keeping a few older files ("Kvor.log.1" is the newest of those).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace kvor::shell {

enum class LogLevel { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

inline constexpr std::uintmax_t kLogRotateBytes = 40'000;
inline constexpr int kLogKeptFiles = 3;
/// A longer message is cut (at a character boundary) and marked, so that one record can
/// never carry the file past its limit.
inline constexpr std::size_t kMaxLogMessageBytes = 4096;

/// One record as a line (with the trailing newline). Line breaks inside the message are
/// written as "\n" so a record never spans lines; a message longer than
/// kMaxLogMessageBytes is cut and ends with "… [N bytes cut]".
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target, LogLevel level,
                            std::string_view message);

class LogFile {
 public:
  explicit LogFile(std::filesystem::path path) : path_(std::move(path)) {}

  /// Writes the record when it is Info or above. Safe from any thread.
  void write(LogLevel level, std::string_view target, std::string_view message);
  void write_at(std::chrono::system_clock::time_point when, LogLevel level, std::string_view target,
                std::string_view message);

  const std::filesystem::path& path() const { return path_; }

 private:
  void rotate();
  std::filesystem::path path_;
  std::mutex mutex_;
};

}  // namespace kvor::shell
