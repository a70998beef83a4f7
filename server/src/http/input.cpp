/*
 * Turns raw request parts into checked values. read_json drives nlohmann's SAX parser through
 * LimitedReader, which counts values and nesting as events arrive and forwards each accepted one
 * to the library's DOM builder; json_body turns the resulting JsonProblem into a 400 or 413.
 * Fields reads typed members of a body, appending each problem to errors_ while still returning a
 * value, so a handler gathers every failure and calls check() once for the 422.
 */
#include "http/input.hpp"

#include <algorithm>
#include <nlohmann/detail/input/json_sax.hpp>
#include <vector>

namespace kvor::http {

namespace {
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string{text.substr(first, last - first + 1)};
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "ação", six bytes, counts
// as 4; the text is not validated.
std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

namespace {
/// Builds the value as nlohmann's own DOM reader does, refusing (which stops the parser at
/// once) the first container that nests too deeply and the first value over the count.
class LimitedReader {
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  // The false tells the DOM builder not to throw on a parse error, so failures come back as false
  // from the callbacks and from sax_parse.
  LimitedReader(Json& root, const JsonLimits& limits) : dom_(root, false), limits_(limits) {}

  bool null() { return count() && dom_.null(); }
  bool boolean(bool v) { return count() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return count() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return count() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return count() && dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return count() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return count() && dom_.binary(v); }
  bool key(Json::string_t& v) { return count() && dom_.key(v); }
  // A container is first counted as a value and then deepens the level; with max_depth 64 the 65th
  // nested opening is refused.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    if (problem_ == JsonProblem::none) problem_ = JsonProblem::invalid;
    return dom_.parse_error(position, token, e);
  }

  [[nodiscard]] JsonProblem problem() const { return problem_; }

 private:
  bool count() {
    // Pre-increment means the value that takes the count past max_values is refused: with 100'000,
    // value 100'001 fails.
    if (++values_ <= limits_.max_values) return true;
    problem_ = JsonProblem::too_many_values;
    return false;
  }
  bool enter() {
    if (!count()) return false;
    if (++depth_ <= limits_.max_depth) return true;
    problem_ = JsonProblem::too_deep;
    return false;
  }

  Dom dom_;
  const JsonLimits& limits_;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  JsonProblem problem_ = JsonProblem::none;
};
}  // namespace

JsonRead read_json(std::string_view text, const JsonLimits& limits) {
  JsonRead out;
  // The size check comes before any parsing, so an oversized body is refused without being read.
  if (text.size() > limits.max_bytes) {
    out.value = Json(Json::value_t::discarded);
    out.problem = JsonProblem::too_large;
    return out;
  }
  LimitedReader reader(out.value, limits);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &reader);
  if (!parsed || reader.problem() != JsonProblem::none) {
    // A false return with no recorded problem is a syntax error; the discarded value keeps a
    // partial tree from being used.
    out.problem = reader.problem() == JsonProblem::none ? JsonProblem::invalid : reader.problem();
    out.value = Json(Json::value_t::discarded);
  }
  return out;
}

// Walks with an explicit stack and adds a level only for structured nodes: [[1],{}] gives 1 at the
// root and 2 at both children, so 2.
std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *node)
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

std::string dump_client_value(const Json& value, std::string_view field, std::size_t max_depth) {
  // Depth is measured first because dump() recurses per level; the replace handler writes invalid
  // UTF-8 in strings as a replacement character instead of throwing.
  if (json_depth(value) > max_depth)
    fail_validation(Json{{std::string{field}, {"O valor tem níveis demais."}}}, "O valor tem níveis demais.");
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json json_body(const Context& ctx) {
  const auto& body = ctx.request.body();
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  auto read = read_json(body);
  // too_large and too_many_values share the 413; too_deep and invalid both answer 400 with the
  // same code.
  switch (read.problem) {
    case JsonProblem::none:
      break;
    case JsonProblem::too_deep:
      throw HttpError{Status::bad_request, "The JSON body nests too deeply", Json::object(), "invalid_json"};
    case JsonProblem::too_large:
    case JsonProblem::too_many_values:
      throw HttpError{Status::payload_too_large, "The JSON body holds too many values", Json::object(),
                      "payload_too_large"};
    case JsonProblem::invalid:
      throw HttpError{Status::bad_request, "Invalid JSON body", Json::object(), "invalid_json"};
  }
  if (!read.value.is_object())
    throw HttpError{Status::bad_request, "The JSON body must be an object", Json::object(), "invalid_json"};
  return std::move(read.value);
}

// Pairs are split on '&' and scanned in order, so the first pair whose decoded key matches wins; a
// key that fails to decode is skipped, and a name without '=' gives an empty string, as "b" in
// "a=1&b".
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    if (!key || *key != name) continue;
    if (eq == std::string_view::npos) return std::string{};
    // A value that cannot be decoded is refused, never read as absent (and so as the default).
    auto value = percent_decode(pair.substr(eq + 1), true);
    if (!value) fail(Status::bad_request, "Parâmetro malformado na consulta.");
    return value;
  }
  return std::nullopt;
}

std::string header(const Request& req, std::string_view name) {
  return trim(req[name]);
}

// Problems are appended, not returned early, so one value can collect several, such as both the
// length and NUL messages, and the trimmed value is still returned.
std::string Fields::text(std::string_view name, bool required, std::size_t max_length) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) {
    if (required) add(name, "O campo é obrigatório.");
    return {};
  }
  if (!it->is_string()) {
    add(name, "O campo deve ser um texto.");
    return {};
  }
  std::string value = trim(it->get<std::string>());
  if (value.empty() && required) add(name, "O campo é obrigatório.");
  if (utf8_length(value) > max_length) add(name, "O campo excede " + std::to_string(max_length) + " caracteres.");
  if (value.find('\0') != std::string::npos) add(name, "O campo contém caracteres inválidos.");
  return value;
}

std::optional<bool> Fields::boolean(std::string_view name, bool required) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) {
    if (required) add(name, "O campo é obrigatório.");
    return std::nullopt;
  }
  if (!it->is_boolean()) {
    add(name, "O campo deve ser verdadeiro ou falso.");
    return std::nullopt;
  }
  return it->get<bool>();
}

std::optional<std::int64_t> Fields::integer(std::string_view name, bool required) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) {
    if (required) add(name, "O campo é obrigatório.");
    return std::nullopt;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    // At most 18 ASCII digits keeps std::stoll inside the int64 range, whose largest value has 19;
    // signs, decimals and empty strings fall through to the error.
    if (!s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::stoll(s);
  }
  add(name, "O campo deve ser um número inteiro.");
  return std::nullopt;
}

void Fields::add(std::string_view field, std::string message) {
  // operator[] makes an empty array the first time a field is named, so messages for a field pile
  // up in order.
  errors_[std::string{field}].push_back(std::move(message));
}

void Fields::check() const {
  if (!ok()) fail_validation(errors_);
}

bool plausible_email(std::string_view email) {
  // Checks in order: length 3 to 254, exactly one '@' and not first, a dot in the domain not at
  // its start, no trailing dot, no byte at or below space nor < > or ". Bytes above 0x7F pass.
  if (email.size() < 3 || email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
  auto domain = email.substr(at + 1);
  auto dot = domain.find('.');
  if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return false;
  return std::none_of(email.begin(), email.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == '"'; });
}

}  // namespace kvor::http
