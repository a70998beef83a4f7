// The environment chat found by its environment, and recorded audio messages: who reads the
// environment's chat, which recordings are taken and how they are served back.
#include <gtest/gtest.h>

#include "modules/chat/audio.hpp"
#include "modules/chat/chat.hpp"
#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Combines the user's own auth headers with X-Enterprise-Id set to the enterprise's uuid, so each
// request names both who acts and in which enterprise.
std::map<std::string, std::string> as(const TestUser& user, const TestEnterprise& enterprise) {
  auto headers = user.auth();
  headers["X-Enterprise-Id"] = enterprise.uuid;
  return headers;
}

// Each tuple is (field name, filename, content type, data), and an empty filename or type leaves
// that piece of header out. For example, boundary "B" and one part ("a", "", "", "1") give
// "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n".
std::string multipart(const std::string& boundary,
                      const std::vector<std::tuple<std::string, std::string, std::string, std::string>>& parts) {
  std::string body;
  for (const auto& [name, filename, type, data] : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) body += "; filename=\"" + filename + "\"";
    body += "\r\n";
    if (!type.empty()) body += "Content-Type: " + type + "\r\n";
    body += "\r\n" + data + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

// Both are a fixed leading byte run that audio_type recognizes, padded with 200 filler bytes, so
// each is 204 bytes long; that size is what the stored recording must report.
const std::string kWebm = std::string{"\x1A\x45\xDF\xA3"} + std::string(200, 'w');
const std::string kOgg = "OggS" + std::string(200, 'o');

// Owner and viewer (granted "view") should read the chat; outsider is a member of the enterprise
// but has no grant on the private environment; stranger belongs only to another enterprise.
TEST(EnvironmentChat, IsReadByThoseWhoSeeTheEnvironmentOnly) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto viewer = make_user(server, "viewer");
  auto outsider = make_user(server, "outsider");
  auto stranger = make_user(server, "stranger");
  auto acme = make_enterprise(server, owner);
  auto other = make_enterprise(server, stranger, "Other");
  add_member(server, acme, viewer, "member");
  add_member(server, acme, outsider, "member");
  const auto env = make_environment(server, acme, owner, "Vendas", "private");
  grant(server, env, viewer, "view");

  // No auth headers at all, so the request is refused with 401 before any environment is looked
  // up.
  EXPECT_EQ(send(server, Verb::get, "/api/environment/" + std::to_string(env.id) + "/chat", nullptr).status, 401u);
  // Made on first sight, then the same chat every time, by id or by uuid.
  auto first =
      send(server, Verb::get, "/api/environment/" + std::to_string(env.id) + "/chat", nullptr, as(owner, acme));
  ASSERT_EQ(first.status, 200u) << first.body;
  EXPECT_EQ(first.json()["data"]["kind"], "environment");
  // Kept so that later lookups, by uuid and through the chat's own routes, can be checked against
  // the same chat.
  const auto chat_id = first.json()["data"]["id"];
  auto by_uuid = send(server, Verb::get, "/api/environment/" + env.uuid + "/chat", nullptr, as(viewer, acme));
  ASSERT_EQ(by_uuid.status, 200u) << by_uuid.body;
  EXPECT_EQ(by_uuid.json()["data"]["id"], chat_id);

  struct Case {
    const char* what;
    const TestUser* who;
    const TestEnterprise* where;
    std::string target;
    unsigned status;
  };
  // Inaccessible and foreign environments give 403, an unknown id gives 404, and a reference that
  // decodes to "1 OR 1" is rejected as malformed with 422.
  for (const auto& c : std::vector<Case>{
           {"member without access to the private environment", &outsider, &acme, std::to_string(env.id), 403},
           {"someone of another enterprise", &stranger, &other, std::to_string(env.id), 403},
           {"an environment that does not exist", &owner, &acme, "999999", 404},
           {"a malformed reference", &owner, &acme, "1%20OR%201", 422},
       }) {
    auto reply = send(server, Verb::get, "/api/environment/" + c.target + "/chat", nullptr, as(*c.who, *c.where));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
  }
  // The chat's own routes agree with the environment's access.
  EXPECT_EQ(send(server, Verb::get, "/api/chats/" + chat_id.dump(), nullptr, as(outsider, acme)).status, 404u);
  EXPECT_EQ(send(server, Verb::get, "/api/chats/" + chat_id.dump() + "/messages", nullptr, as(viewer, acme)).status,
            200u);
}

TEST(ChatAudio, FormatsAreToldByTheirFirstBytes) {
  using modules::chat::audio_type;
  // The embedded NUL bytes further down need the (pointer, length) string constructor; built from
  // the pointer alone, the literal would stop at its first NUL.
  struct Case {
    std::string head, declared;
    std::optional<std::string> type;
  };
  // The leading bytes decide the format, and the declared type only has to be an audio one,
  // video/webm or application/octet-stream. The answer is normalized, so that "audio/mp3" with a
  // matching head gives "audio/mpeg". Markup heads, empty data and audio declared as text/html or
  // image/svg+xml all give nullopt.
  const std::vector<Case> cases{
      {kWebm, "audio/webm", "audio/webm"},
      {kWebm, "video/webm", "audio/webm"},
      {kWebm, "application/octet-stream", "audio/webm"},
      {kOgg, "audio/ogg", "audio/ogg"},
      {"ID3\x04" + std::string(20, 'x'), "audio/mpeg", "audio/mpeg"},
      {std::string{"\xFF\xFB\x90"} + std::string(20, 'x'), "audio/mp3", "audio/mpeg"},
      {std::string{"\0\0\0\x20", 4} + "ftypM4A " + std::string(8, 'x'), "audio/mp4", "audio/mp4"},
      {std::string{"RIFF\x24\0\0\0WAVEfmt ", 16}, "audio/wav", "audio/wav"},
      // Declared audio, but an HTML page or an SVG drawing.
      {"<html><script>", "audio/webm", std::nullopt},
      {"<svg onload=x>", "audio/ogg", std::nullopt},
      {"", "audio/webm", std::nullopt},
      // Audio bytes declared as something that is not audio.
      {kWebm, "text/html", std::nullopt},
      {kOgg, "image/svg+xml", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(audio_type(c.head, c.declared), c.type) << c.declared << " " << c.head.substr(0, 6);

  using modules::chat::audio_seconds;
  // Empty text and "0" both come out as 1 second, and "7.8" is cut to 7. The limit is exactly
  // 1800, and negatives, letters, a trailing dot, exponents and numbers too large to hold give
  // nullopt.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> lengths{
      {"", 1},
      {"0", 1},
      {"7", 7},
      {"7.8", 7},
      {"1800", 1800},
      {"1801", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"3.", std::nullopt},
      {"1e3", std::nullopt},
      {"99999999999999999999", std::nullopt}};
  for (const auto& [text, seconds] : lengths) EXPECT_EQ(audio_seconds(text), seconds) << text;
}

TEST(ChatAudio, ARecordingIsTheMessagesAudioAndIsServedAsAudio) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto acme = make_enterprise(server, owner);
  const auto chat = server.db().with(
      [&](db::Connection& db) { return modules::chat::create_channel(db, acme.id, owner.id, "sala", "private", {}); });
  const auto target = "/api/chats/" + std::to_string(chat) + "/messages";
  auto headers = as(owner, acme);
  // The boundary here must match the one passed to multipart() below, or the body cannot be split.
  headers["Content-Type"] = "multipart/form-data; boundary=AuD";

  // The declared type carries a codecs parameter. The served type below is plain "audio/webm", so
  // the parameter does not survive storage.
  auto sent = request(server.port(), Verb::post, target,
                      multipart("AuD", {{"content[audio]", "audio.webm", "audio/webm;codecs=opus", kWebm},
                                        {"content[audio_duration]", "", "", "12"},
                                        {"content[medias][]", "nota.txt", "text/plain", "oi"}}),
                      headers);
  ASSERT_EQ(sent.status, 201u) << sent.body;
  const auto content = sent.json()["data"]["content"];
  ASSERT_TRUE(content["audio"].is_object()) << content.dump();
  EXPECT_EQ(content["audio"]["duration"], 12);
  EXPECT_EQ(content["audio"]["size"], kWebm.size());
  ASSERT_EQ(content["medias"].size(), 1u);  // the recording is not listed among the files
  EXPECT_EQ(content["medias"][0]["name"], "nota.txt");
  // The stored recording is fetched back by its URL. Its type comes from the bytes, nosniff is
  // set, and the body must come back byte for byte.
  auto served = server.get(content["audio"]["url"].get<std::string>());
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.header("content-type"), "audio/webm");
  EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(served.body, kWebm);
  // The page of messages shows it the same way.
  auto page = send(server, Verb::get, target, nullptr, as(owner, acme)).json()["data"]["paginate"]["data"];
  // The message just sent is the last entry on the page, and listing gives the same duration as
  // the send reply.
  EXPECT_EQ(page.back()["content"]["audio"]["duration"], 12);

  struct Refusal {
    const char* what;
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> parts;
  };
  // Every case must be refused whole with 422. The oversize recording is kMaxAudioBytes plus the
  // 204 header bytes, so it passes the limit whatever that constant holds.
  const std::vector<Refusal> refusals{
      {"a page declared as audio", {{"content[audio]", "audio.webm", "audio/webm", "<html><script>alert(1)</script>"}}},
      {"audio declared as a page", {{"content[audio]", "audio.webm", "text/html", kWebm}}},
      {"two recordings",
       {{"content[audio]", "a.webm", "audio/webm", kWebm}, {"content[audio]", "b.ogg", "audio/ogg", kOgg}}},
      {"a length past the limit",
       {{"content[audio]", "a.webm", "audio/webm", kWebm}, {"content[audio_duration]", "", "", "1801"}}},
      {"a length that is not a number",
       {{"content[audio]", "a.webm", "audio/webm", kWebm}, {"content[audio_duration]", "", "", "x"}}},
      {"a recording over 25 MB",
       {{"content[audio]", "a.webm", "audio/webm", kWebm + std::string(modules::chat::kMaxAudioBytes, 'z')}}},
  };
  // The message total is taken before the refusals and compared after them, proving that none of
  // the six refused posts stored a message.
  const auto before = send(server, Verb::get, target, nullptr, as(owner, acme)).json()["data"]["paginate"]["total"];
  for (const auto& r : refusals) {
    auto reply = request(server.port(), Verb::post, target, multipart("AuD", r.parts), headers);
    EXPECT_EQ(reply.status, 422u) << r.what << ": " << reply.body.substr(0, 200);
  }
  EXPECT_EQ(send(server, Verb::get, target, nullptr, as(owner, acme)).json()["data"]["paginate"]["total"], before);
}

}  // namespace
}  // namespace kvor::testing
