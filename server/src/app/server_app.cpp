/*
 * Builds and runs the whole server process. The constructor binds both listeners first, then opens
 * or creates the database, prepares the upload folder, loads the push secret, starts the push hub
 * and registers the routes against a shared ServerContext. start then runs the listeners, a
 * presence sweep every 15 s and the I/O threads. stop closes the listeners, cancels the sweep,
 * closes push sockets and stops the loop, and wait joins the threads. The helpers at the top
 * handle the data folder, the push secret and the connection budget taken from the descriptor
 * limit.
 */
#include "app/server_app.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "app/routes.hpp"
#include "auth/live_token.hpp"
#include "auth/sessions.hpp"
#include "common/web_policy.hpp"
#include "crypto/crypto.hpp"
#include "db/migrations.hpp"
#include "modules/chat/chat.hpp"
#include "modules/presence/presence.hpp"
#include "modules/workspace/routes.hpp"
#include "seed/demo.hpp"

namespace kvor::app {

namespace fs = std::filesystem;

// A missing database is built under a temporary name, migrated and seeded, then renamed into
// place. A failed start therefore never leaves a half-seeded kvor.db, and --seed has an effect
// only when the file does not exist yet.
std::unique_ptr<db::Database> open_database(const Options& options) {
  std::error_code ec;
  // The folder holds the database, the push secret and the development outbox: a folder
  // this start creates is its owner's alone (0700), and so is a new database (0600).
  const bool created = fs::create_directories(options.data_dir, ec);
  if (ec) throw StartError("cannot create data folder " + options.data_dir.string() + ": " + ec.message());
  // Only a folder created by this call has its rights replaced. An existing folder keeps its
  // rights.
  if (created) fs::permissions(options.data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (access(options.data_dir.c_str(), W_OK) != 0)
    throw StartError("data folder " + options.data_dir.string() + " is not writable");

  const fs::path file = options.data_dir / "kvor.db";
  if (!fs::exists(file)) {
    // The process id in the name keeps two starting processes from sharing one temporary file.
    const fs::path partial = options.data_dir / ("kvor.db.new-" + std::to_string(getpid()));
    auto remove_partial = [&] {
      for (auto suffix : {"", "-wal", "-shm"}) fs::remove(partial.string() + suffix, ec);
    };
    try {
      {
        // Created empty with the owner's rights before SQLite opens it; SQLite gives its
        // -wal and -shm files the same rights as the database.
        const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error(std::string{"cannot create: "} + std::strerror(errno));
        ::close(fd);
        db::Connection conn(partial);
        db::migrate(conn);
        if (options.seed == "demo") seed::demo(conn, options.password_cost);
        if (options.seed == "large")
          seed::large(conn, options.password_cost, modules::chat::upload_folder(options.data_dir));
        // Moves everything in the write-ahead log into the main file. The rename moves only that
        // file, so the -wal of the temporary name would otherwise be left behind.
        conn.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
      }
      // The connection's block has already ended, so the file is closed before it is renamed.
      fs::rename(partial, file);
      // Only leftovers can remain by now; removal errors go to ec and are ignored.
      remove_partial();
    } catch (const std::exception& e) {
      remove_partial();
      throw StartError("cannot create database " + file.string() + ": " + e.what());
    }
  }
  try {
    auto database = std::make_unique<db::Database>(file);
    // Migrations run on every start, so an existing database is brought up to the current schema.
    database->with([](db::Connection& conn) { db::migrate(conn); });
    return database;
  } catch (const std::exception& e) {
    throw StartError("cannot open database " + file.string() + ": " + e.what());
  }
}

std::string load_or_create_push_secret(const fs::path& data_dir) {
  const fs::path file = data_dir / "push-secret";
  {
    std::ifstream in(file);
    std::string secret;
    // A first line of 32 characters or more is reused. A missing, unreadable or shorter file leads
    // to a new secret.
    if (in && std::getline(in, secret) && secret.size() >= 32) return secret;
  }
  const std::string secret = crypto::random_hex(32);
  const fs::path partial = data_dir / ("push-secret.new-" + std::to_string(getpid()));
  {
    std::ofstream out(partial, std::ios::trunc);
    // Restricted to owner read and write before the secret is written. A failure here throws
    // filesystem_error, which the constructor reports as a start error.
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    out << secret << '\n';
    if (!out.flush()) throw StartError("cannot write " + file.string());
  }
  // The rename replaces any existing file, such as a secret that was too short.
  fs::rename(partial, file);
  return secret;
}

// Raises the soft descriptor limit to the hard one when allowed. It returns the limit in force
// afterwards: 1024 if the limit cannot be read, and 2^20 when the limit is unlimited.
std::size_t raise_descriptor_limit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  if (files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  return files.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(files.rlim_cur);
}

http::ConnectionLimits connection_limits(const Options& options, std::size_t descriptors) {
  // A few dozen descriptors stay for the database, the log and the listeners.
  const std::size_t budget = descriptors > 128 ? descriptors - 64 : descriptors / 2;
  http::ConnectionLimits limits;
  // An explicit non-zero option wins, and the floors of 8 and 4 apply only to the derived values.
  limits.connections = options.max_connections ? options.max_connections : std::max<std::size_t>(8, budget * 2 / 3);
  limits.websockets = options.max_sockets ? options.max_sockets : std::max<std::size_t>(4, budget / 3);
  limits.connections_per_address = options.max_connections_per_address;
  limits.websockets_per_address = options.max_sockets_per_address;
  return limits;
}

namespace {
// Reads the soft limit without changing it, with the same fallbacks as raise_descriptor_limit.
std::size_t descriptor_limit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  return files.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(files.rlim_cur);
}

std::shared_ptr<http::Listener> listen_on(boost::asio::io_context& io, const std::string& host, unsigned short port,
                                          const Pipeline& pipeline, std::shared_ptr<http::ConnectionLimiter> limiter,
                                          http::UpgradeHandler upgrade = {},
                                          std::optional<fs::path> upload_folder = std::nullopt,
                                          decltype(http::ServerLimits::admit_upload) admit_upload = {}) {
  try {
    // make_address throws system_error on a malformed --host. That error is also reported below as
    // "cannot listen on".
    auto address = boost::asio::ip::make_address(host);
    return std::make_shared<http::Listener>(
        io, http::tcp::endpoint{address, port},
        [&pipeline](http::Request& req, const std::string& peer, http::Respond respond,
                    std::shared_ptr<http::MultipartSpool> form) {
          pipeline.handle(req, peer, std::move(respond), std::move(form));
        },
        std::move(upgrade),
        [&pipeline](const http::Request& req, http::Status status, std::string_view message, std::string_view code) {
          return pipeline.refuse(req, status, message, code);
        },
        [&limiter, &upload_folder, &admit_upload] {
          http::ServerLimits limits;
          limits.admit_upload = std::move(admit_upload);
          limits.upload_folder = std::move(upload_folder);
          limits.connections = std::move(limiter);
          // Chat messages and task comments may carry files.
          limits.upload_bytes = [](http::Verb verb, std::string_view target) {
            if (auto limit = modules::chat::upload_limit(verb, target)) return limit;
            return modules::workspace::comment_upload_limit(verb, target);
          };
          limits.largest_upload_bytes = modules::chat::kMaxUploadBytes;
          return limits;
        }());
  } catch (const boost::system::system_error& e) {
    throw StartError("cannot listen on " + host + ":" + std::to_string(port) + ": " + e.code().message());
  }
}
}  // namespace

ServerApp::ServerApp(Options options, std::function<void(const std::string&)> log)
    : options_(std::move(options)), log_(std::move(log)) {
  // Without a caller-supplied log, lines go to std::clog.
  if (!log_) log_ = [](const std::string& line) { std::clog << line << '\n'; };
  // Listeners are bound first so that a taken port fails before any file is written.
  std::vector<std::string> origins = {"kvor-app://localhost"};
  auto web_origin = "http://" + options_.host + ":" + std::to_string(options_.port);
  origins.push_back(web_origin);
  origins.insert(origins.end(), options_.client_origins.begin(), options_.client_origins.end());

  std::optional<http::StaticFiles> web_client;
  if (options_.web_root) web_client.emplace(*options_.web_root);
  // The pool comes before the pipelines because they keep a raw pointer to it.
  pool_ = std::make_unique<work::Pool>(options_.work_threads, options_.work_queue);
  main_pipeline_ = std::make_unique<Pipeline>(main_router_, origins, std::move(web_client), log_, pool_.get());
  payments_pipeline_ = std::make_unique<Pipeline>(payments_router_, origins, std::nullopt, log_, pool_.get());
  // One limiter serves both listeners, so the limits count connections across both ports together.
  auto limiter = std::make_shared<http::ConnectionLimiter>(connection_limits(options_, descriptor_limit()));
  main_ = listen_on(io_, options_.host, options_.port, *main_pipeline_, limiter,
                    [this](boost::beast::tcp_stream stream, http::Request req, http::ConnectionLimiter::Lease lease) {
                      hub_->accept(std::move(stream), std::move(req), std::move(lease));
                    },
                    modules::chat::upload_folder(options_.data_dir),
                    // Keeps strangers' uploads off the disk: the token is looked up on a worker
                    // before any of the body is read.
                    [this](const http::Request& header, std::function<void(bool)> done) {
                      auto token = auth::bearer_token(header);
                      // Without a bearer token the upload is refused at once, before any lookup.
                      if (!token) return done(false);
                      auto check = [this, token = std::move(*token), done] {
                        bool live = false;
                        try {
                          live = ctx_->db.with([&](db::Connection& db) { return auth::user_token_is_live(db, token); });
                        } catch (const std::exception&) {
                          live = true;  // the handler answers what went wrong
                        }
                        // Called on a worker, or on the calling thread when the pool is full.
                        done(live);
                      };
                      // One indexed read: with the pool full it runs here rather than refuse a signed-in user.
                      if (!pool_->submit(check)) check();
                    });
  // Shares the pipeline's pool and origins, but has its own router and no web client.
  payments_ = listen_on(io_, options_.host, options_.effective_payments_port(), *payments_pipeline_, limiter);
  // The served page may reach this server itself (API and push) and its payments port; a
  // tag manager only when the client was configured with one.
  main_pipeline_->set_page_headers(web::page_headers(
      web::Peers{web::http_origin(options_.host, main_->port()), web::http_origin(options_.host, payments_->port()),
                 web::socket_origin(options_.host, main_->port(), false), web::configured_peers().outside_scripts}));

  // The database is opened only after both ports are bound.
  db_ = open_database(options_);
  try {
    modules::chat::prepare_upload_folder(options_.data_dir);
  } catch (const fs::filesystem_error& e) {
    throw StartError(std::string{"cannot prepare the upload folder: "} + e.what());
  }
  try {
    push::HubSettings settings;
    settings.key = options_.push_key;
    settings.secret = load_or_create_push_secret(options_.data_dir);
    settings.activity_timeout = options_.push_activity_timeout;
    settings.pong_timeout = options_.push_pong_timeout;
    // One fan-out slice per I/O thread, and at least one.
    settings.fanout_slices = std::max(1u, options_.threads);
    hub_ = std::make_unique<push::Hub>(std::move(settings), io_.get_executor());
  } catch (const fs::filesystem_error& e) {
    throw StartError(std::string{"cannot create the push secret: "} + e.what());
  }
  // ctx_ holds references to db_, options_ and hub_, so those must live as long as it does.
  ctx_ = std::make_unique<ServerContext>(ServerContext{*db_, options_, *hub_});
  // Routes are added after the listeners exist but before start, so no request is served before
  // they are in place.
  register_main_api(main_router_, *ctx_);
  register_payments_api(payments_router_, *ctx_);
}

ServerApp::~ServerApp() {
  stop();
  wait();
  // The pool is released here, ahead of the other members, because its tasks reach ctx_ and the
  // pipelines through this.
  pool_.reset();
}

void ServerApp::schedule_sweep() {
  sweeper_->expires_after(std::chrono::seconds(15));
  // A cancelled wait ends the cycle, and any other result sweeps and then waits again. A failed
  // sweep is logged and does not stop later sweeps.
  sweeper_->async_wait([this](boost::system::error_code ec) {
    if (ec) return;
    try {
      modules::presence::sweep(*ctx_);
    } catch (const std::exception& e) {
      log_(std::string{"presence sweep failed: "} + e.what());
    }
    schedule_sweep();
  });
}

// Meant to be called once. Each of the I/O threads (at least one) runs io_ until it is stopped.
void ServerApp::start() {
  main_->start();
  payments_->start();
  sweeper_ = std::make_unique<boost::asio::steady_timer>(io_);
  schedule_sweep();
  for (unsigned i = 0; i < std::max(1u, options_.threads); ++i) threads_.emplace_back([this] { io_.run(); });
}

void ServerApp::stop() {
  // stopped_ makes repeated calls, such as one from the destructor, do nothing.
  if (stopped_) return;
  stopped_ = true;
  main_->stop();
  payments_->stop();
  // Push clients are told to reconnect at once (4200) before the loop stops.
  if (sweeper_) boost::asio::post(io_, [this] { sweeper_->cancel(); });
  // Skipped when start never ran and no thread is driving io_.
  if (!threads_.empty()) hub_->close_all(4200, std::chrono::seconds(2));
  // Makes io_.run return in every thread so that wait can join them.
  io_.stop();
}

void ServerApp::wait() {
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  // Clearing the list makes a second wait, such as the one in the destructor, do nothing.
  threads_.clear();
}

}  // namespace kvor::app
