// Malformed requests get the error envelope with the right status, and the server keeps
// answering afterwards.
#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Builds a whole POST by hand, with its Content-Length taken from the body and a bearer token, for
// sending through raw_request.
std::string raw_post(const std::string& target, const std::string& body, const std::string& token) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
         token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Table-driven: each case is sent alone and checked for its status, the JSON envelope and, when
// given, the field under errors.
TEST(BadInput, EachGetsTheEnvelopeAndItsStatus) {
  TestServer server;
  auto ana = make_user(server, "ana");
  struct Case {
    const char* what;
    Verb verb;
    std::string target;
    std::string body;  // sent as is
    unsigned status;
    std::string field;  // expected key of "errors", if any
  };
  // 100 000 opening brackets with no closing ones, expected to be refused with 400 like any
  // malformed body.
  const std::string deep(100000, '[');
  // 400 is for bodies that are not a usable JSON object. 422 is for well-formed JSON whose field
  // fails its check, and then field names the key expected under "errors". Routing errors give 404
  // and 405.
  const std::vector<Case> cases{
      {"malformed JSON", Verb::post, "/api/enterprise", R"({"name": )", 400, ""},
      {"not an object", Verb::post, "/api/enterprise", "[1, 2]", 400, ""},
      {"a bare string", Verb::post, "/api/presence/dnd", R"("dnd")", 400, ""},
      {"invalid UTF-8", Verb::post, "/api/enterprise", "{\"name\": \"\xff\xfe\"}", 400, ""},
      {"deep nesting", Verb::post, "/api/enterprise", deep, 400, ""},
      {"number for a text", Verb::post, "/api/enterprise", R"({"name": 5})", 422, "name"},
      {"object for a text", Verb::post, "/api/enterprise", R"({"name": {"$ne": ""}})", 422, "name"},
      {"text for a boolean", Verb::post, "/api/presence/dnd", R"({"dnd": "yes"})", 422, "dnd"},
      {"fraction for an id", Verb::post, "/api/users/switch-enterprise", R"({"enterprise_id": 1.5})", 422,
       "enterprise_id"},
      {"text for an id", Verb::post, "/api/users/switch-enterprise", R"({"enterprise_id": "1 OR 1=1"})", 422,
       "enterprise_id"},
      {"missing field", Verb::post, "/api/presence/heartbeat", R"({"state": "active"})", 422, "connection_id"},
      {"value outside the set", Verb::post, "/api/presence/heartbeat", R"({"connection_id": "c1", "state": "asleep"})",
       422, "state"},
      {"overlong text", Verb::post, "/api/enterprise", R"({"name": ")" + std::string(500, 'x') + "\"}", 422, "name"},
      {"bad uuid in the path", Verb::get, "/api/enterprise/1234/uuid", "", 422, "enterprise_uuid"},
      {"uuid of the wrong variant", Verb::get, "/api/enterprise/6f1c2a9e-3b4d-4c5e-1f60-718293a4b5c6/uuid", "", 422,
       "enterprise_uuid"},
      {"bad uuid in the body", Verb::post, "/api/users/last-enterprise", R"({"enterprise_uuid": "x"})", 422,
       "enterprise_uuid"},
      {"bad invitation uuid", Verb::post, "/api/users/accept-invite/not-a-uuid", "{}", 422, "uuid"},
      {"bad socket id", Verb::post, "/api/broadcasting/auth", R"({"socket_id": "x", "channel_name": "private-user.1"})",
       422, "socket_id"},
      {"bad channel name", Verb::post, "/api/broadcasting/auth", R"({"socket_id": "1.2", "channel_name": "a b"})", 422,
       "channel_name"},
      {"unknown route", Verb::get, "/api/no/such/thing", "", 404, ""},
      {"escaped NUL in the path", Verb::get, "/api/enterprise/%00/uuid", "", 404, ""},
      {"wrong method", Verb::delete_, "/api/auth/me", "", 405, ""},
  };
  for (const auto& c : cases) {
    // Every case carries ana's credentials, so none of these statuses comes from a missing login.
    auto reply = request(server.port(), c.verb, c.target, c.body, ana.auth());
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    // Every refusal, routing errors included, must be JSON with a non-empty message and an errors
    // object, even when no field is named.
    EXPECT_NE(reply.header("content-type").find("application/json"), std::string::npos) << c.what;
    auto body = Json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.what << ": " << reply.body;
    EXPECT_TRUE(body["message"].is_string() && !body["message"].get<std::string>().empty()) << c.what;
    EXPECT_TRUE(body["errors"].is_object()) << c.what;
    if (!c.field.empty()) {
      EXPECT_TRUE(body["errors"].contains(c.field)) << c.what << ": " << reply.body;
    }
  }
  // The server still answers after the whole table.
  EXPECT_EQ(server.get("/api/health").status, 200u);
}

// A body over the limit is refused from its header alone, with the envelope and CORS so
// that the browser can read the answer.
TEST(BadInput, OversizeBodyIsRefusedWith413) {
  TestServer server;
  auto ana = make_user(server, "ana");
  // Only a few body bytes follow a Content-Length of 9 000 000, so the 413 must come from the
  // header alone. The Origin header checks that the refusal echoes it in
  // access-control-allow-origin.
  auto reply = raw_request(server.port(),
                           "POST /api/enterprise HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: kvor-app://localhost\r\n"
                           "Content-Type: application/json\r\nContent-Length: 9000000\r\n\r\n{\"name\":\"");
  EXPECT_EQ(reply.status, 413u);
  EXPECT_EQ(reply.json()["code"], "payload_too_large");
  EXPECT_TRUE(reply.json()["message"].is_string());
  EXPECT_EQ(reply.header("access-control-allow-origin"), "kvor-app://localhost");
  // A large body within the limit is read and judged on its content.
  const std::string big = R"({"name": ")" + std::string(1024 * 1024, 'x') + "\"}";
  // raw_post puts ana's token in the Authorization header.
  auto judged = raw_request(server.port(), raw_post("/api/enterprise", big, ana.token));
  EXPECT_EQ(judged.status, 422u);
  EXPECT_EQ(server.get("/api/health").status, 200u);
}

}  // namespace
}  // namespace kvor::testing
