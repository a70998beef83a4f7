/*
 * Keeps a JSON object store on disk. write_file_atomically writes a temporary file beside the
 * target, syncs it, renames it over the target and syncs the folder, and StoreFile::save writes
 * the whole object through it. StoreFile::load first resets data_ and writable_, then reads the
 * file. A missing file gives an empty store, and a damaged one is renamed aside with a millisecond
 * suffix. A file that can be neither read nor moved clears writable_, so save refuses.
 */
#include "core/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kvor::shell {

namespace fs = std::filesystem;

namespace {

// Closes its descriptor on scope exit, so every early return in write_file_atomically releases it;
// a negative value from a failed open or mkstemp is left alone.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errno_text(const char* what) {
  return std::string{what} + ": " + std::strerror(errno);
}

}  // namespace

std::string write_file_atomically(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return "cannot create " + path.parent_path().string() + ": " + ec.message();
  // mkstemp replaces the trailing XXXXXX in this buffer with a unique suffix and opens the file;
  // keeping it beside the target keeps the rename on one file system.
  std::string temp_name = path.string() + ".tmp-XXXXXX";
  Fd file{::mkstemp(temp_name.data())};
  if (file.fd < 0) return errno_text("cannot create a temporary file");
  const fs::path temp{temp_name};
  auto discard = [&](std::string error) {
    fs::remove(temp, ec);
    return error;
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(file.fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried; a zero-byte write counts as failure, which keeps
    // the loop from spinning.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return discard(errno_text("cannot write the store"));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.fd) != 0) return discard(errno_text("cannot flush the store"));
  if (::rename(temp_name.c_str(), path.c_str()) != 0) return discard(errno_text("cannot replace the store"));
  // Make the rename itself durable.
  if (Fd dir{::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY)}; dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

bool is_plain_store_name(std::string_view name) {
  if (name.size() < 6 || name.size() > 128 || name.substr(name.size() - 5) != ".json") return false;
  if (name.front() == '.') return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

StoreFile::LoadReport StoreFile::load() {
  LoadReport report;
  data_ = Json::object();
  writable_ = true;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (fs::exists(path_, ec)) {
      report.error = "cannot read " + path_.string();
      writable_ = false;
    }
    return report;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  in.close();
  Json parsed = Json::parse(buffer.str(), nullptr, false);
  // Parsing is done without exceptions; valid JSON that is not an object, such as an array, is
  // handled like a damaged file.
  if (!parsed.is_discarded() && parsed.is_object()) {
    data_ = std::move(parsed);
    return report;
  }
  // Keep the damaged file for inspection under a name that does not collide.
  const auto stamp =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  fs::path aside = path_;
  aside += ".corrupt-" + std::to_string(stamp);
  std::error_code ec;
  fs::rename(path_, aside, ec);
  if (ec) {
    report.error = "cannot move the unreadable " + path_.string() + " aside: " + ec.message();
    writable_ = false;
  } else {
    report.moved_aside = aside;
  }
  return report;
}

std::string StoreFile::save() const {
  if (!writable_) return "the store " + path_.string() + " could not be read and is kept as it is";
  return write_file_atomically(path_, data_.dump(2));
}

}  // namespace kvor::shell
