#pragma once
// Reading request input: the JSON body (400 when it is not a JSON object), query
// parameters, and typed fields whose problems are gathered into the error envelope's
// "errors" map (field → texts) and answered with one 422.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace kvor::http {

/// The request body as a JSON object; an empty body is an empty object.
Json json_body(const Context& ctx);

/// A decoded query parameter; nullopt when absent or malformed.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

/// A header's value, trimmed; empty when absent.
std::string header(const Request& req, std::string_view name);

class Fields {
 public:
  explicit Fields(const Json& body) : body_(body) {}

  /// A text field of at most max_length characters, trimmed. Missing, null or empty → error when required.
  std::string text(std::string_view name, bool required = true, std::size_t max_length = 255);
  std::optional<bool> boolean(std::string_view name, bool required = true);
  std::optional<std::int64_t> integer(std::string_view name, bool required = true);

  void add(std::string_view field, std::string message);
  [[nodiscard]] bool has(std::string_view field) const { return errors_.contains(std::string{field}); }
  [[nodiscard]] bool ok() const { return errors_.empty(); }
  [[nodiscard]] const Json& errors() const { return errors_; }
  /// Throws the 422 envelope when any field failed.
  void check() const;

 private:
  const Json& body_;
  Json errors_ = Json::object();
};

/// A conservative e-mail check: one "@", a dot in the domain, no spaces or controls.
bool plausible_email(std::string_view email);

}  // namespace kvor::http
