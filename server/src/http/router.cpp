/*
 * Matches a method and a raw path against patterns stored as segment lists. add() splits a pattern
 * once; match() splits the path the same way and compares it with each route of the same segment
 * count. Parameter segments are decoded into the Match, and literal segments are scored to choose
 * the most specific route. A path known only under another method is told apart from an unknown
 * one. percent_decode also serves query components.
 */
#include "http/router.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace kvor::http {

std::string_view Context::param(std::string_view name) const {
  auto it = params.find(name);
  // An absent parameter and an empty one give the same result.
  return it == params.end() ? std::string_view{} : std::string_view{it->second};
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The `<=` lets the text after the last '/' be taken. "/a//b/" yields only "a" and "b", because
  // each empty piece is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A '%' needs two characters after it: "%2" has i = 0 and size 2, so 0 + 2 >= 2 refuses it.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex(text[i + 1]);
      int lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%C3" gives 12 * 16 + 3 = 195.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      c = ' ';
    }
    // A NUL is refused whether it came from "%00" or stood in the text as it is.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

void Router::add(Verb verb, std::string_view pattern, Handler handler) {
  Route route{verb, {}, std::move(handler)};
  for (auto segment : split_path(pattern)) route.segments.emplace_back(segment);
  routes_.push_back(std::move(route));
}

// A literal segment beats a parameter in the same place, whatever the order the routes were
// added in: `/card/priority` wins over `/card/:id`. Among equally specific routes the first
// added wins. The score gives each literal segment a bit, the leftmost the highest.
std::variant<Router::Match, Router::Miss> Router::match(Verb verb, std::string_view path) const {
  const auto segments = split_path(path);
  bool path_known = false;
  std::optional<Match> best;
  std::uint64_t best_score = 0;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    Match match;
    std::uint64_t score = 0;
    bool same = true;
    for (size_t i = 0; i < segments.size() && same; ++i) {
      const auto& want = route.segments[i];
      const bool literal = want.empty() || want.front() != ':';
      if (!literal) {
        // Decoding runs after the path is split, so "%2F" becomes '/' inside its parameter and
        // never creates a segment.
        auto value = percent_decode(segments[i]);
        same = value.has_value();
        if (same) match.params.emplace(want.substr(1), std::move(*value));
      } else
        same = want == segments[i];
      // For /api/card/first, the route /api/card/:id sets bits 63 and 62 and /api/:kind/first sets
      // bits 63 and 61, so the first scores higher. Segments beyond 64 add nothing.
      if (literal && i < 64) score |= std::uint64_t{1} << (63 - i);
    }
    if (!same) continue;
    // A shape match under any verb marks the path as known, which turns a final miss into
    // method_not_allowed.
    path_known = true;
    if (route.verb != verb) continue;
    // `<=` keeps the earlier route on a tie.
    if (best && score <= best_score) continue;
    match.handler = &route.handler;
    best = std::move(match);
    best_score = score;
  }
  if (best) return std::move(*best);
  return path_known ? Miss::method_not_allowed : Miss::not_found;
}

}  // namespace kvor::http
