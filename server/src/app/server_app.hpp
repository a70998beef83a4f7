#pragma once
// The whole stand-in server: listeners, database, routes and the I/O threads.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/context.hpp"
#include "app/options.hpp"
#include "app/pipeline.hpp"
#include "http/server.hpp"
#include "work/pool.hpp"

namespace kvor::app {

/// A start-up failure worth one clear line on stderr.
struct StartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Opens (creating when missing) the database in the data folder and applies the
/// migrations. A new database is built under a temporary name and renamed only once it is
/// complete, so a failed start never leaves half a database behind.
std::unique_ptr<db::Database> open_database(const Options& options);

/// The push signing secret kept in the data folder (file "push-secret", mode 0600),
/// generated at the first start. It is never built into the program.
std::string load_or_create_push_secret(const std::filesystem::path& data_dir);

/// Raises the process's soft limit on open descriptors to its hard limit; returns the limit
/// now in force.
std::size_t raise_descriptor_limit();

/// The connection limits of the options, the ones left at 0 derived from the descriptor
/// limit (a WebSocket holds two descriptors, a plain connection one).
http::ConnectionLimits connection_limits(const Options& options, std::size_t descriptors);

class ServerApp {
 public:
  /// Binds the ports, then opens the database; throws StartError.
  explicit ServerApp(Options options, std::function<void(const std::string&)> log = {});
  ~ServerApp();

  void start();  // spawns the I/O threads
  void stop();   // stops accepting, ends the threads
  void wait();   // until stop() or the I/O context runs out

  [[nodiscard]] unsigned short port() const { return main_->port(); }
  [[nodiscard]] unsigned short payments_port() const { return payments_->port(); }
  [[nodiscard]] db::Database& database() { return *db_; }
  [[nodiscard]] push::Hub& push() { return *hub_; }
  [[nodiscard]] ServerContext& context() { return *ctx_; }

 private:
  Options options_;
  std::function<void(const std::string&)> log_;
  boost::asio::io_context io_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<work::Pool> pool_;  // emptied first on destruction: its tasks use everything else
  std::unique_ptr<push::Hub> hub_;
  std::unique_ptr<ServerContext> ctx_;
  http::Router main_router_;
  http::Router payments_router_;
  std::unique_ptr<Pipeline> main_pipeline_;
  std::unique_ptr<Pipeline> payments_pipeline_;
  std::shared_ptr<http::Listener> main_;
  std::shared_ptr<http::Listener> payments_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
  std::unique_ptr<boost::asio::steady_timer> sweeper_;
  void schedule_sweep();
};

}  // namespace kvor::app
