#pragma once
// Reading request input: the JSON body (400 when it is not a JSON object), query
// parameters, and typed fields whose problems are gathered into the error envelope's
// "errors" map (field → texts) and answered with one 422.
//
// Every JSON text from a client goes through read_json: nesting and the number of values are
// counted while the parser runs and it stops at the first one over its limit, so a hostile
// body costs at most its own size plus a bounded number of values, and nothing deeper than
// max_depth ever reaches code that recurses per level (dump(), comparisons, copies).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace kvor::http {

struct JsonLimits {
  std::size_t max_bytes = 8 * 1024 * 1024;
  std::size_t max_depth = 64;        // arrays and objects inside one another
  std::size_t max_values = 100'000;  // values and keys together
};

enum class JsonProblem { none, invalid, too_large, too_deep, too_many_values };

struct JsonRead {
  Json value;  // discarded unless problem is none
  JsonProblem problem = JsonProblem::none;
  [[nodiscard]] bool ok() const { return problem == JsonProblem::none; }
};

/// Parses one JSON text within the limits, stopping at the first value over one of them.
JsonRead read_json(std::string_view text, const JsonLimits& limits = {});

/// How deep a value nests (a scalar is 0, [] and [1] are 1), counted without recursion.
std::size_t json_depth(const Json& value);

/// A client value serialised for storing or echoing; a 422 on field when it nests deeper
/// than max_depth (dump() recurses once per level).
std::string dump_client_value(const Json& value, std::string_view field, std::size_t max_depth = 64);

/// The request body as a JSON object; an empty body is an empty object. 400 when it is not
/// JSON or nests too deeply, 413 when it holds too many values.
Json json_body(const Context& ctx);

/// A decoded query parameter; nullopt when absent. A value that cannot be decoded answers 400.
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
