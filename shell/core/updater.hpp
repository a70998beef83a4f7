#pragma once
// The updater service: checks the update endpoint, downloads a release into the data
// folder, verifies it and installs it. Network, hashing, unpacking and installing run on
// the worker; answers and progress events go back to the main thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/log.hpp"
#include "core/outcome.hpp"
#include "core/ports/event_loop.hpp"
#include "core/ports/file_swap.hpp"
#include "core/ports/http.hpp"
#include "core/update_manifest.hpp"
#include "core/worker.hpp"

namespace kvor::shell {

/// Manifests larger than this are refused.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

struct UpdaterSettings {
  std::string endpoint;  // the template with {{target}}, {{arch}} and {{current_version}}
  std::string public_key;
  std::string running_version;
  std::string target;  // "linux"
  std::string arch;    // "x86_64"
  std::uint64_t max_download_bytes = 0;
  std::filesystem::path download_dir;  // nothing of a download is written elsewhere
};

class Updater {
 public:
  using Emit = std::function<void(const std::string& event, Json payload)>;
  /// What the updater needs of the port: the transport, the way back to the main thread and
  /// the installed folder with its exchange.
  struct Ports {
    HttpClient& http;
    EventLoop& loop;
    FileSwap& file_swap;
  };
  Updater(UpdaterSettings settings, Ports ports, LogFile& log, Emit emit);
  /// Stops transfers in flight and waits for the worker.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  void check(Headers headers, Reply reply);
  void download(std::int64_t rid, std::string channel, Reply reply);
  void install(std::int64_t update_rid, std::int64_t bytes_rid, Reply reply);
  void download_and_install(std::int64_t rid, std::string channel, Reply reply);

  const std::filesystem::path& download_dir() const { return settings_.download_dir; }

 private:
  struct Download;
  /// Runs `result` on the main thread while this updater lives.
  void on_main(std::function<void()> result);
  void start_install(std::filesystem::path archive, std::function<void(Outcome)> done);

  UpdaterSettings settings_;
  Ports port_;
  LogFile& log_;
  Emit emit_;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::map<std::int64_t, Release> updates_;                 // checked updates, by rid
  std::map<std::int64_t, std::filesystem::path> archives_;  // verified downloads, by rid
  std::int64_t next_rid_ = 1;
  Worker worker_;  // last: joined first
};

}  // namespace kvor::shell
