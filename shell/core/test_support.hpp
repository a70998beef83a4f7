#pragma once
// Helpers shared by the core's tests.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>

namespace kvor::shell::testing {

/// A fresh folder under the system's temporary folder, removed when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvor-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A stand-in for the notification sound a port carries: 16 128 bytes that are not all alike.
inline std::span<const unsigned char> test_sound() {
  static const auto bytes = [] {
    std::array<unsigned char, 16128> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>((i * 131) ^ (i >> 7));
    return out;
  }();
  return bytes;
}

}  // namespace kvor::shell::testing
