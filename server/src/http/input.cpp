#include "http/input.hpp"

#include <algorithm>

namespace kvor::http {

namespace {
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string{text.substr(first, last - first + 1)};
}

std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

Json json_body(const Context& ctx) {
  const auto& body = ctx.request.body();
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) throw HttpError{Status::bad_request, "Invalid JSON body", Json::object(), "invalid_json"};
  if (!parsed.is_object())
    throw HttpError{Status::bad_request, "The JSON body must be an object", Json::object(), "invalid_json"};
  return parsed;
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    if (!key || *key != name) continue;
    if (eq == std::string_view::npos) return std::string{};
    return percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

std::string header(const Request& req, std::string_view name) {
  return trim(req[name]);
}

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
    if (!s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::stoll(s);
  }
  add(name, "O campo deve ser um número inteiro.");
  return std::nullopt;
}

void Fields::add(std::string_view field, std::string message) {
  errors_[std::string{field}].push_back(std::move(message));
}

void Fields::check() const {
  if (!ok()) fail_validation(errors_);
}

bool plausible_email(std::string_view email) {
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
