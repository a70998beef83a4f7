#pragma once
// Done once around every request: CORS, routing, JSON errors, the error envelope and
// one access-log line. Resource modules only see their own handlers.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "http/router.hpp"
#include "http/server.hpp"
#include "http/static_files.hpp"
#include "work/pool.hpp"

namespace kvor::app {

class Pipeline {
 public:
  /// pool: where deferred answers run; without one they run on the calling thread.
  Pipeline(const http::Router& router, std::vector<std::string> allowed_origins,
           std::optional<http::StaticFiles> web_client, std::function<void(const std::string&)> log,
           work::Pool* pool = nullptr);

  /// Answers through respond, at once or from a worker once deferred work is done.
  /// form: an upload's multipart body already on disk, handed to the handler's Context.
  void handle(http::Request& req, const std::string& peer, http::Respond respond,
              std::shared_ptr<http::MultipartSpool> form = nullptr) const;
  /// The same, waiting for the answer (deferred work runs on the calling thread).
  http::Response handle(http::Request& req) const;
  /// The security headers of the served web client; call before the listener starts.
  void set_page_headers(std::vector<web::Header> headers) {
    if (web_client_) web_client_->set_page_headers(std::move(headers));
  }
  /// The envelope for a request refused before routing (e.g. a body over the limit), with
  /// CORS and the access-log line like any other answer.
  http::Response refuse(const http::Request& req, http::Status status, std::string_view message,
                        std::string_view code) const;

 private:
  struct Pending {
    std::shared_ptr<http::Context> context;
    http::Deferred deferred;
  };
  std::variant<http::Response, Pending> dispatch(http::Request& req, const std::string& peer,
                                                 std::shared_ptr<http::MultipartSpool> form, std::string_view path,
                                                 std::string_view query) const;
  void run(http::Request& req, const std::string& peer, http::Respond respond, bool inline_work,
           std::shared_ptr<http::MultipartSpool> form = nullptr) const;
  http::Response finish(const http::Request& req, std::string_view path, http::Response res,
                        std::chrono::steady_clock::time_point started) const;
  void add_cors(const http::Request& req, http::Response& res) const;
  void log_line(const http::Request& req, std::string_view path, const http::Response& res, double ms) const;

  const http::Router& router_;
  std::vector<std::string> allowed_origins_;
  std::optional<http::StaticFiles> web_client_;
  std::function<void(const std::string&)> log_;
  work::Pool* pool_;
};

}  // namespace kvor::app
