/*
 * Formats log records as single text lines and appends them to one file, moving numbered older
 * copies along first when the append would pass the size limit. write stamps the current time and
 * hands off to write_at, which filters by level, formats outside the lock, then checks the size,
 * rotates and appends under one mutex.
 */
#include "core/log.hpp"

#include <ctime>
#include <fstream>

namespace kvor::shell {

namespace fs = std::filesystem;

namespace {

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "TRACE";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "INFO";
}

// Appends ".n" to the whole file name, so "Kvor.log" with 2 gives "Kvor.log.2"; the extension is
// kept, not replaced.
fs::path numbered(const fs::path& path, int n) {
  fs::path out = path;
  out += "." + std::to_string(n);
  return out;
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target, LogLevel level,
                            std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's own struct instead of shared static storage.
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line;
  line.reserve(message.size() + 48);
  line.append("[")
      .append(stamp)
      .append("][")
      .append(target.substr(0, 128))
      .append("][")
      .append(level_name(level))
      .append("] ");
  std::size_t cut = 0;
  // For a 5000-byte message, keep starts at 4096; if byte 4096 is a UTF-8 continuation byte
  // (10xxxxxx), keep steps back to that character's lead byte, so the prefix ends before the
  // character and cut counts the rest: 904 bytes, or a few more.
  if (message.size() > kMaxLogMessageBytes) {
    std::size_t keep = kMaxLogMessageBytes;
    while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    cut = message.size() - keep;
    message = message.substr(0, keep);
  }
  for (char c : message) {
    if (c == '\n')
      line.append("\\n");
    else if (c == '\r')
      line.append("\\r");
    else
      line.push_back(c);
  }
  if (cut) line.append("… [").append(std::to_string(cut)).append(" bytes cut]");
  line.push_back('\n');
  return line;
}

void LogFile::write(LogLevel level, std::string_view target, std::string_view message) {
  write_at(std::chrono::system_clock::now(), level, target, message);
}

void LogFile::write_at(std::chrono::system_clock::time_point when, LogLevel level, std::string_view target,
                       std::string_view message) {
  // Trace and Debug records are dropped before any formatting or file access.
  if (level < LogLevel::Info) return;
  const std::string line = format_log_line(when, target, level, message);
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  const auto size = fs::file_size(path_, ec);
  // A missing file makes file_size set ec, which skips rotation. An empty file is never rotated,
  // so even one long line lands in the current file.
  if (!ec && size > 0 && size + line.size() > kLogRotateBytes) rotate();
  std::ofstream out(path_, std::ios::binary | std::ios::app);
  out << line;
}

void LogFile::rotate() {
  std::error_code ec;
  fs::remove(numbered(path_, kLogKeptFiles), ec);
  // Works from the oldest end after removing the last copy: .2 becomes .3, then .1 becomes .2, so
  // no rename targets an existing name; the live file then becomes .1.
  for (int n = kLogKeptFiles - 1; n >= 1; --n) fs::rename(numbered(path_, n), numbered(path_, n + 1), ec);
  fs::rename(path_, numbered(path_, 1), ec);
}

}  // namespace kvor::shell
