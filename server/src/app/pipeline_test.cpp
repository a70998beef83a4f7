/*
 * Checks that Pipeline passes the X-Socket-ID header to handlers only when it is a well-formed
 * socket id, by sending each header value through the synchronous handle and reading back what the
 * handler saw.
 */
#include "app/pipeline.hpp"

#include <gtest/gtest.h>

namespace kvor::app {
namespace {

using http::Json;

// X-Socket-ID reaches handlers only when it is a socket id; anything else reads as "none".
TEST(Pipeline, GivesHandlersTheSendersSocketWhenWellFormed) {
  http::Router router;
  // The handler echoes sender_socket(), so the response body shows what the Context received.
  router.add(http::Verb::post, "/api/echo", [](http::Context& c) {
    return http::json_response(c.request, http::Status::ok, Json{{"sender", c.sender_socket()}});
  });
  Pipeline pipeline(router, {}, std::nullopt, [](const std::string&) {});
  struct Case {
    std::optional<std::string> header;
    std::string sender;
  };
  // Surrounding spaces are accepted, while a missing header, an empty value, letters, three parts
  // or trailing text all give an empty sender.
  for (const auto& c : std::vector<Case>{{"123.456", "123.456"},
                                         {" 123.456 ", "123.456"},
                                         {std::nullopt, ""},
                                         {"", ""},
                                         {"abc", ""},
                                         {"1.2.3", ""},
                                         {"123.456; drop", ""}}) {
    // 11 is HTTP/1.1.
    http::Request req{http::Verb::post, "/api/echo", 11};
    if (c.header) req.set("X-Socket-ID", *c.header);
    auto res = pipeline.handle(req);
    ASSERT_EQ(res.result_int(), 200u);
    EXPECT_EQ(Json::parse(res.body())["sender"], c.sender) << c.header.value_or("(none)");
  }
}

}  // namespace
}  // namespace kvor::app
