#pragma once
// Shorthands for the Beast types every HTTP module uses.
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace kvor::http {

namespace bhttp = boost::beast::http;
using Request = bhttp::request<bhttp::string_body>;
using Response = bhttp::response<bhttp::string_body>;
using Status = bhttp::status;
using Verb = bhttp::verb;
using Json = nlohmann::json;

/// A JSON response with the given status.
Response json_response(const Request& req, Status status, const Json& body);

/// The error envelope every failing request answers with: message, field errors and a code.
Response error_response(const Request& req, Status status, std::string_view message,
                        const Json& errors = Json::object(), std::string_view code = {},
                        const Json& extra = Json::object());

/// Thrown by handlers to answer with the error envelope; caught once around every handler.
struct HttpError {
  Status status;
  std::string message;
  Json errors = Json::object();
  std::string code;
  Json extra = Json::object();  // further top-level fields of the envelope (e.g. "data")
};

/// Shorthands for the common refusals.
[[noreturn]] void fail(Status status, std::string message, Json extra = Json::object());
[[noreturn]] void fail_validation(Json errors, std::string message = "Os dados informados são inválidos.");

}  // namespace kvor::http
