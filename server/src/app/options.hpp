#pragma once
// Command-line options of kvor-server.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "crypto/crypto.hpp"

namespace kvor::app {

struct Options {
  std::string host = "127.0.0.1";
  unsigned short port = 8787;
  std::optional<unsigned short> payments_port;  // port + 1 unless given
  std::filesystem::path data_dir = "data";
  std::optional<std::filesystem::path> web_root;
  std::optional<std::string> seed;  // "demo" or "large"
  std::vector<std::string> client_origins;
  unsigned threads = 4;
  std::string push_key = "kvor-local";  // the app key clients connect to at /app/<key>
  // Push keep-alive: silence before the server pings, then the wait for an answer.
  std::chrono::milliseconds push_activity_timeout{30'000};
  std::chrono::milliseconds push_pong_timeout{30'000};
  crypto::PasswordCost password_cost;  // Argon2id limits; tests lower them
  // The worker pool for slow work (password hashing, searches): threads and waiting tasks.
  unsigned work_threads = default_work_threads();
  std::size_t work_queue = 64;
  // A session ends after this long without use; each use pushes the end further.
  std::chrono::seconds session_lifetime{30 * 24 * 3600};

  /// One worker per core but one, so that hashing never takes every core from the I/O threads.
  static unsigned default_work_threads();
  // Open connections and WebSockets, over the server and per client address; 0: derived
  // from the descriptors the process may open.
  std::size_t max_connections = 0;
  std::size_t max_connections_per_address = 1024;
  std::size_t max_sockets = 0;
  std::size_t max_sockets_per_address = 512;

  [[nodiscard]] unsigned short effective_payments_port() const {
    return payments_port.value_or(port == 0 ? 0 : static_cast<unsigned short>(port + 1));
  }
};

struct ShowHelp {};
struct OptionsError {
  std::string message;
};

/// Parses argv (without argv[0]); never exits.
std::variant<Options, ShowHelp, OptionsError> parse_options(const std::vector<std::string>& args);

/// The --help text.
std::string usage();

}  // namespace kvor::app
