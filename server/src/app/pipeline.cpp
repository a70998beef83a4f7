#include "app/pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "http/input.hpp"
#include "push/protocol.hpp"

namespace kvor::app {

using namespace kvor::http;

Pipeline::Pipeline(const Router& router, std::vector<std::string> allowed_origins,
                   std::optional<StaticFiles> web_client, std::function<void(const std::string&)> log)
    : router_(router),
      allowed_origins_(std::move(allowed_origins)),
      web_client_(std::move(web_client)),
      log_(std::move(log)) {}

void Pipeline::add_cors(const Request& req, Response& res) const {
  auto origin = req[bhttp::field::origin];
  if (origin.empty()) return;
  if (std::find(allowed_origins_.begin(), allowed_origins_.end(), origin) == allowed_origins_.end()) return;
  res.set(bhttp::field::access_control_allow_origin, origin);
  // The client sends its requests with credentials; from the shell's own origin a browser
  // engine passes them (and their answers) only with this, and only for a named origin.
  res.set(bhttp::field::access_control_allow_credentials, "true");
  res.set(bhttp::field::vary, "Origin");
  res.set(bhttp::field::access_control_expose_headers, "Content-Disposition");
}

Response Pipeline::dispatch(Request& req, std::string_view path, std::string_view query) const {
  if (path.rfind("/api/", 0) != 0 && path != "/api") {
    if (web_client_ && (req.method() == Verb::get || req.method() == Verb::head)) return web_client_->serve(req, path);
    return error_response(req, Status::not_found, "Not found");
  }
  if (req.method() == Verb::options) {
    Response res{Status::no_content, req.version()};
    res.set(bhttp::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    res.set(bhttp::field::access_control_allow_headers, req[bhttp::field::access_control_request_headers]);
    res.set(bhttp::field::access_control_max_age, "600");
    res.keep_alive(req.keep_alive());
    return res;
  }
  auto found = router_.match(req.method(), path);
  if (auto* miss = std::get_if<Router::Miss>(&found)) {
    return *miss == Router::Miss::method_not_allowed
               ? error_response(req, Status::method_not_allowed, "Method not allowed")
               : error_response(req, Status::not_found, "Not found");
  }
  auto& match = std::get<Router::Match>(found);
  Context ctx{req, std::move(match.params), std::string{path}, std::string{query}, {}};
  if (auto sender = http::header(req, "X-Socket-ID"); push::valid_socket_id(sender)) ctx.socket_id = std::move(sender);
  try {
    return (*match.handler)(ctx);
  } catch (const HttpError& e) {
    return error_response(req, e.status, e.message, e.errors, e.code, e.extra);
  } catch (const Json::exception&) {
    return error_response(req, Status::bad_request, "Invalid JSON body");
  }
}

Response Pipeline::handle(Request& req) const {
  const auto started = std::chrono::steady_clock::now();
  std::string_view target = req.target();
  auto question = target.find('?');
  std::string_view path = target.substr(0, question);
  std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

  Response res;
  try {
    res = dispatch(req, path, query);
  } catch (const std::exception& e) {
    log_("error " + std::string{req.method_string()} + " " + std::string{path} + ": " + e.what());
    res = error_response(req, Status::internal_server_error, "Erro interno do servidor");
  }
  add_cors(req, res);
  log_line(req, path, res,
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  return res;
}

Response Pipeline::refuse(const Request& req, Status status, std::string_view message, std::string_view code) const {
  auto res = error_response(req, status, message, Json::object(), code);
  add_cors(req, res);
  std::string_view target = req.target();
  log_line(req, target.substr(0, target.find('?')), res, 0);
  return res;
}

void Pipeline::log_line(const Request& req, std::string_view path, const Response& res, double ms) const {
  // The query string is left out: verification links and searches may carry secrets or personal data.
  char timing[32];
  std::snprintf(timing, sizeof timing, " %u %.1fms", res.result_int(), ms);
  log_(std::string{req.method_string()} + " " + std::string{path} + timing);
}

}  // namespace kvor::app
