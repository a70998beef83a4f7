/*
 * Builds the JSON answers and the error envelope, and turns the shorthand refusals into thrown
 * HttpError values that the surrounding handler code turns back into error_response answers.
 */
#include "http/types.hpp"

namespace kvor::http {

Response json_response(const Request& req, Status status, const Json& body) {
  Response res{status, req.version()};
  res.set(bhttp::field::content_type, "application/json; charset=utf-8");
  res.set(bhttp::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  // Compact output (indent -1), and invalid UTF-8 in any string is replaced instead of making dump
  // throw in the middle of an answer.
  res.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  res.prepare_payload();
  return res;
}

Response error_response(const Request& req, Status status, std::string_view message, const Json& errors,
                        std::string_view code, const Json& extra) {
  // extra's fields are copied first, so "message", "errors" and "code" overwrite any key of the
  // same name in extra.
  Json body = extra.is_object() ? extra : Json::object();
  body["message"] = message;
  body["errors"] = errors;
  if (!code.empty()) body["code"] = code;
  return json_response(req, status, body);
}

void fail(Status status, std::string message, Json extra) {
  throw HttpError{status, std::move(message), Json::object(), {}, std::move(extra)};
}

void fail_validation(Json errors, std::string message) {
  throw HttpError{Status::unprocessable_entity, std::move(message), std::move(errors), "validation_failed"};
}

}  // namespace kvor::http
