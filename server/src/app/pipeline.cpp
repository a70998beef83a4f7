/*
 * Wraps every HTTP request in the same steps. The target is split into path and query. Paths
 * outside /api go to the static web client, preflight requests get a short answer, and everything
 * else goes through the router to a handler. A handler either answers at once or returns Deferred
 * work; that work runs on the pool or inline, and a full pool gives a 503 "busy". Every answer,
 * including refuse's answer for requests stopped before routing, passes through add_cors and one
 * access-log line. Handler exceptions are turned into the JSON error envelope.
 */
#include "app/pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "http/input.hpp"
#include "push/protocol.hpp"

namespace kvor::app {

using namespace kvor::http;

Pipeline::Pipeline(const Router& router, std::vector<std::string> allowed_origins,
                   std::optional<StaticFiles> web_client, std::function<void(const std::string&)> log, work::Pool* pool)
    : router_(router),
      allowed_origins_(std::move(allowed_origins)),
      web_client_(std::move(web_client)),
      log_(std::move(log)),
      pool_(pool) {}

namespace {
/// A path as it may be logged: the address of an incoming webhook carries its secret, so only
/// its prefix is.
std::string_view loggable(std::string_view path) {
  constexpr std::string_view hooks = "/api/hooks/";
  // "/api/hooks/abc123" is logged as "/api/hooks/".
  return path.starts_with(hooks) ? hooks : path;
}

/// Runs fn, turning what a handler throws into the error envelope.
template <typename Fn>
Response guarded(const Request& req, std::string_view path, const std::function<void(const std::string&)>& log,
                 Fn&& fn) {
  // The nested try means an exception thrown while building an HttpError or JSON-error envelope
  // still reaches the outer catch, which logs it and returns a 500.
  try {
    try {
      return fn();
    } catch (const HttpError& e) {
      return error_response(req, e.status, e.message, e.errors, e.code, e.extra);
    } catch (const Json::exception&) {
      return error_response(req, Status::bad_request, "Invalid JSON body");
    }
  } catch (const std::exception& e) {
    log("error " + std::string{req.method_string()} + " " + std::string{loggable(path)} + ": " + e.what());
    return error_response(req, Status::internal_server_error, "Erro interno do servidor");
  }
}
}  // namespace

void Pipeline::add_cors(const Request& req, Response& res) const {
  auto origin = req[bhttp::field::origin];
  if (origin.empty()) return;
  // Only an exact match with a configured origin gets the CORS headers. Any other origin gets none
  // and the browser blocks the response.
  if (std::find(allowed_origins_.begin(), allowed_origins_.end(), origin) == allowed_origins_.end()) return;
  res.set(bhttp::field::access_control_allow_origin, origin);
  // The client sends its requests with credentials; from the shell's own origin a browser
  // engine passes them (and their answers) only with this, and only for a named origin.
  res.set(bhttp::field::access_control_allow_credentials, "true");
  // Tells caches that the response depends on Origin, so an answer made for one origin is not
  // reused for another.
  res.set(bhttp::field::vary, "Origin");
  // Without this, browser scripts could not read these two headers, such as a download's file name
  // or a busy answer's retry delay.
  res.set(bhttp::field::access_control_expose_headers, "Content-Disposition, Retry-After");
}

std::variant<Response, Pipeline::Pending> Pipeline::dispatch(Request& req, const std::string& peer,
                                                             std::shared_ptr<MultipartSpool> form, std::string_view path, std::string_view query) const {
  // Only "/api" or paths starting with "/api/" are routed; "/apis" goes to the web client.
  if (path.rfind("/api/", 0) != 0 && path != "/api") {
    // Only GET and HEAD reach the static files. Any other method, or a server run without a web
    // root, gets a 404.
    if (web_client_ && (req.method() == Verb::get || req.method() == Verb::head)) return web_client_->serve(req, path);
    return error_response(req, Status::not_found, "Not found");
  }
  // Preflight is answered for any /api path without asking the router. The Allow-Origin header is
  // still added later by finish.
  if (req.method() == Verb::options) {
    Response res{Status::no_content, req.version()};
    res.set(bhttp::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    // Echoes the headers the browser asked to send. This is empty when the request did not list
    // any.
    res.set(bhttp::field::access_control_allow_headers, req[bhttp::field::access_control_request_headers]);
    res.set(bhttp::field::access_control_max_age, "600");
    res.keep_alive(req.keep_alive());
    return res;
  }
  auto found = router_.match(req.method(), path);
  if (auto* miss = std::get_if<Router::Miss>(&found)) {
    // A path that matches with another method gets 405 instead of 404.
    return *miss == Router::Miss::method_not_allowed
               ? error_response(req, Status::method_not_allowed, "Method not allowed")
               : error_response(req, Status::not_found, "Not found");
  }
  auto& match = std::get<Router::Match>(found);
  // Shared so that, if the handler defers, the Context can move into Pending and outlive this
  // call.
  auto ctx =
      std::make_shared<Context>(Context{req, std::move(match.params), std::string{path}, std::string{query}, {}, peer, std::move(form)});
  // Only an id accepted by valid_socket_id is stored. Anything else leaves socket_id empty, which
  // handlers read as no sender.
  if (auto sender = http::header(req, "X-Socket-ID"); push::valid_socket_id(sender)) ctx->socket_id = std::move(sender);
  std::optional<Deferred> deferred;
  // If the handler defers, the lambda returns a blank placeholder that is thrown away at the next
  // step. If the handler throws, deferred stays empty and the error envelope is returned.
  Response res = guarded(req, path, log_, [&]() -> Response {
    auto reply = (*match.handler)(*ctx);
    if (auto* later = std::get_if<Deferred>(&reply)) {
      deferred = std::move(*later);
      return {};
    }
    return std::move(std::get<Response>(reply));
  });
  if (deferred) return Pending{std::move(ctx), std::move(*deferred)};
  return res;
}

Response Pipeline::finish(const Request& req, std::string_view path, Response res,
                          std::chrono::steady_clock::time_point started) const {
  add_cors(req, res);
  log_line(req, path, res,
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  return res;
}

void Pipeline::run(Request& req, const std::string& peer, Respond respond, bool inline_work,
                   std::shared_ptr<MultipartSpool> form) const {
  const auto started = std::chrono::steady_clock::now();
  // Splits on the first '?'. "/api/x?q=1" gives the path "/api/x" and the query "q=1", and a
  // target without '?' gives an empty query.
  std::string_view target = req.target();
  auto question = target.find('?');
  std::string_view path = target.substr(0, question);
  std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

  // Catches what escapes outside guarded, such as errors in routing or in building the Context,
  // and turns it into the same logged 500.
  auto outcome = [&]() -> std::variant<Response, Pending> {
    try {
      return dispatch(req, peer, std::move(form), path, query);
    } catch (const std::exception& e) {
      log_("error " + std::string{req.method_string()} + " " + std::string{loggable(path)} + ": " + e.what());
      return error_response(req, Status::internal_server_error, "Erro interno do servidor");
    }
  }();
  if (auto* res = std::get_if<Response>(&outcome)) return respond(finish(req, path, std::move(*res), started));

  // Held by a shared_ptr so that every copy of task shares one Pending and its Context.
  auto pending = std::make_shared<Pending>(std::move(std::get<Pending>(outcome)));
  // The path is copied into the task so that the task does not keep a view into the request's
  // target.
  auto task = [this, pending, respond, started, path = std::string{path}] {
    const Request& request = pending->context->request;
    // Exceptions from deferred work become the error envelope here, just as they do for handlers
    // that answer at once.
    Response res = guarded(request, path, log_, [&] { return pending->deferred.work(*pending->context); });
    respond(finish(request, path, std::move(res), started));
  };
  // For the synchronous handle, or when there is no pool, the work runs here and respond is called
  // before run returns.
  if (inline_work || !pool_) return task();
  // When the pool refuses the task, the deferred work never runs and the client gets a 503 "busy"
  // answer with Retry-After: 1.
  if (!pool_->submit(task)) {
    auto res = error_response(req, Status::service_unavailable, "Servidor ocupado. Tente novamente em instantes.",
                              Json::object(), "busy");
    res.set(bhttp::field::retry_after, "1");
    respond(finish(req, path, std::move(res), started));
  }
}

void Pipeline::handle(Request& req, const std::string& peer, Respond respond,
                      std::shared_ptr<MultipartSpool> form) const {
  run(req, peer, std::move(respond), false, std::move(form));
}

// Returning out is correct only because inline_work makes every path call respond before run
// returns. The peer is left empty.
Response Pipeline::handle(Request& req) const {
  Response out;
  run(
      req, {}, [&out](Response res) { out = std::move(res); }, true);
  return out;
}

Response Pipeline::refuse(const Request& req, Status status, std::string_view message, std::string_view code) const {
  auto res = error_response(req, status, message, Json::object(), code);
  add_cors(req, res);
  std::string_view target = req.target();
  // Timing starts at routing, and a refused request never got that far, so it is logged with 0 ms.
  log_line(req, target.substr(0, target.find('?')), res, 0);
  return res;
}

void Pipeline::log_line(const Request& req, std::string_view path, const Response& res, double ms) const {
  // The query string is left out: verification links and searches may carry secrets or personal data.
  char timing[32];
  // Gives, for example, "GET /api/me 200 3.4ms", since the buffer only holds the status and the
  // time.
  std::snprintf(timing, sizeof timing, " %u %.1fms", res.result_int(), ms);
  log_(std::string{req.method_string()} + " " + std::string{loggable(path)} + timing);
}

}  // namespace kvor::app
