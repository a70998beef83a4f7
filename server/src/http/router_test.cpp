/*
 * Tests Router and the decoders. Patterns match and decode their parameters, and literal segments
 * beat parameters whatever the order of add(). A known path under another method is told from an
 * unknown one. percent_decode and query_param tell good escapes from broken ones.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "http/input.hpp"

namespace kvor::http {
namespace {

TEST(Router, MatchesPatternsAndDecodesParameters) {
  Router router;
  int hit = 0;
  // Each handler records in hit which one ran, so calling through the returned pointer shows which
  // route matched.
  router.add(Verb::get, "/api/items/:uuid/cards", [&](Context&) {
    hit = 1;
    return Response{};
  });
  router.add(Verb::get, "/api/items/search", [&](Context&) {
    hit = 2;
    return Response{};
  });
  router.add(Verb::get, "/api/items/:uuid", [&](Context&) {
    hit = 3;
    return Response{};
  });

  // "a%20b" decodes to "a b" for uuid, while the literal "cards" selects route 1 over route 3.
  auto found = router.match(Verb::get, "/api/items/a%20b/cards");
  auto& match = std::get<Router::Match>(found);
  EXPECT_EQ(match.params.at("uuid"), "a b");
  Request req;
  // The other fields stay empty because these handlers never read them.
  Context ctx{req, {}, {}, {}, {}, {}, {}};
  (*match.handler)(ctx);
  EXPECT_EQ(hit, 1);

  (*std::get<Router::Match>(router.match(Verb::get, "/api/items/search")).handler)(ctx);
  EXPECT_EQ(hit, 2);
}

TEST(Router, LiteralSegmentsBeatParametersWhateverTheOrder) {
  Router router;
  std::string hit;
  auto add = [&](std::string pattern) {
    // The pattern is captured by value, so each handler records its own.
    router.add(Verb::get, pattern, [&hit, pattern](Context&) {
      hit = pattern;
      return Response{};
    });
  };
  add("/api/card/:id");
  add("/api/card/priority");
  add("/api/:kind/first");
  add("/api/card/:id/first");
  add("/api/card/x/:part");
  add("/api/:kind/:id");
  Request req;
  Context ctx{req, {}, {}, {}, {}, {}, {}};
  // "/api/card/y/first" fails "/api/card/x/:part" on the literal x, leaving "/api/card/:id/first"
  // (bits 63, 62 and 60) ahead of "/api/:kind/:id" (bit 63).
  const std::pair<const char*, const char*> cases[] = {
      {"/api/card/priority", "/api/card/priority"},
      {"/api/card/7", "/api/card/:id"},
      {"/api/note/first", "/api/:kind/first"},
      {"/api/card/first", "/api/card/:id"},  // the literal "card" is further left than "first"
      {"/api/note/7", "/api/:kind/:id"},
      {"/api/card/x/first", "/api/card/x/:part"},
      {"/api/card/y/first", "/api/card/:id/first"},
  };
  for (const auto& [path, want] : cases) {
    (*std::get<Router::Match>(router.match(Verb::get, path)).handler)(ctx);
    EXPECT_EQ(hit, want) << path;
  }
}

TEST(Router, TellsMissingPathFromWrongMethod) {
  Router router;
  router.add(Verb::post, "/api/things", [](Context&) { return Response{}; });
  // The path exists only under POST, so GET gets method_not_allowed rather than not_found.
  EXPECT_EQ(std::get<Router::Miss>(router.match(Verb::get, "/api/things")), Router::Miss::method_not_allowed);
  EXPECT_EQ(std::get<Router::Miss>(router.match(Verb::post, "/api/other")), Router::Miss::not_found);
  // One more segment than any route means no shape matches.
  EXPECT_EQ(std::get<Router::Miss>(router.match(Verb::post, "/api/things/1")), Router::Miss::not_found);
  // An encoded slash stays inside its segment instead of creating a new one.
  router.add(Verb::get, "/api/things/:id", [](Context&) { return Response{}; });
  // The encoded slash is decoded inside the single id segment.
  EXPECT_EQ(std::get<Router::Match>(router.match(Verb::get, "/api/things/a%2Fb")).params.at("id"), "a/b");
}

TEST(PercentDecode, Cases) {
  struct Case {
    std::string_view in;
    std::optional<std::string> out;
  };
  // '+' stays as it is unless plus_is_space is set, and "end%" is refused for lacking two hex
  // digits.
  for (const auto& c : std::vector<Case>{{"plain", "plain"},
                                         {"%C3%A7", "\xC3\xA7"},
                                         {"a+b", "a+b"},
                                         {"%2", std::nullopt},
                                         {"%zz", std::nullopt},
                                         {"%00", std::nullopt},
                                         {"end%", std::nullopt}})
    EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
  EXPECT_EQ(percent_decode("a+b", true), "a b");
}

TEST(QueryParam, ABrokenEscapeIsRefusedNotReadAsAbsent) {
  EXPECT_EQ(query_param("a=1&b=x%20y", "b"), "x y");
  EXPECT_EQ(query_param("a=1", "b"), std::nullopt);
  // A broken escape in the requested parameter throws instead of being read as absent.
  EXPECT_THROW(query_param("min_permission=%zz", "min_permission"), HttpError);
  EXPECT_EQ(query_param("other=%zz&a=1", "a"), "1");  // only the parameter asked for is read
}

}  // namespace
}  // namespace kvor::http
