#pragma once
// The persisted key-value store: one JSON object in a file of the app data folder.
// Writes go to a temporary file that is then renamed over the old one, so a crash
// never leaves a torn file. A file that cannot be read as a JSON object is moved aside
// (and the caller logs it) rather than silently emptied.
#include <filesystem>
#include <optional>
#include <string>

#include "core/outcome.hpp"

namespace kvor::shell {

class StoreFile {
 public:
  explicit StoreFile(std::filesystem::path path) : path_(std::move(path)) {}

  struct LoadReport {
    std::optional<std::filesystem::path> moved_aside;  // set when the file was corrupt
    std::string error;                                 // reading failed otherwise
  };
  /// Reads the file; a missing file is an empty store.
  LoadReport load();
  /// Writes the whole store atomically; returns an error text or "". Refused after a load
  /// that could neither read the file nor move it aside, so that it is never overwritten.
  std::string save() const;

  const std::filesystem::path& path() const { return path_; }
  Json& data() { return data_; }
  const Json& data() const { return data_; }

 private:
  std::filesystem::path path_;
  Json data_ = Json::object();
  bool writable_ = true;
};

/// Writes `text` to `path` through a temporary file in the same folder, flushed to disk and
/// renamed over the target. Returns an error text or "".
std::string write_file_atomically(const std::filesystem::path& path, std::string_view text);

/// A store file name the page may use: a plain name ending in ".json", no folders.
bool is_plain_store_name(std::string_view name);

}  // namespace kvor::shell
