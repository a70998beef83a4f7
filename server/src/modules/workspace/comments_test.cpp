/*
 * Exercises card comments through the HTTP and push interfaces, each test starting from a fresh
 * World. World sets up the people and the card, and its constructor posts the owner's first
 * comment. multipart builds form bodies for the file cases, and stored_files counts what reached
 * the disk. The tests cover access and input rules, paging back from the newest comment, event
 * order on the board's channel, and the checking, storing, serving and removal of attached files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// The push path the WebSocket client connects to in the event test.
constexpr const char* kPush = "/app/kvor-local?protocol=7";

/// A board with a commenter, a read-only member, a member of the enterprise who is not on the
/// board and an outsider of another enterprise; a card, and one comment of the owner's.
struct World {
  TestServer server;
  TestBoard b = make_board(server);
  TestUser commenter = make_user(server, "commenter");
  TestUser reader = make_user(server, "reader");
  TestUser colleague = make_user(server, "colleague");
  TestUser outsider = make_user(server, "outsider");
  TestCard card;
  // Id of the owner's "First" comment, the target of the edit and delete cases; 0 until the
  // constructor posts it.
  std::int64_t owners_comment = 0;

  // Only commenter holds the "comment" grant and reader holds "view", while colleague belongs to
  // the enterprise with no grant on the board and outsider belongs to neither.
  World() {
    add_member(server, b.acme, commenter, "member");
    add_member(server, b.acme, reader, "member");
    add_member(server, b.acme, colleague, "member");
    grant(server, b.env, commenter, "comment");
    grant(server, b.env, reader, "view");
    const auto todo = make_pipeline(server, b.env, "To do");
    card = make_card(server, b.env, todo, b.owner, "Plan");
    // An EXPECT rather than an ASSERT, because gtest's ASSERT cannot return from a constructor; a
    // failed post leaves the later parse to fail loudly.
    auto made = comment(b.owner, Json{{"comment", "First"}});
    EXPECT_EQ(made.status, 201u) << made.body;
    owners_comment = made.json()["comment"]["id"].get<std::int64_t>();
  }
  // Posts a JSON comment on the World's card as who; the tests read the status and body from the
  // Reply.
  Reply comment(const TestUser& who, const Json& body) {
    return send(server, Verb::post, "/api/cards/" + std::to_string(card.id) + "/comments", body, who.auth());
  }
};

// One uploaded file: its filename, its Content-Type and its raw bytes.
struct FilePart {
  std::string name, type, data;
};

// Each field becomes a form-data part, and every file goes under the repeated name
// "attachments[]". The closing "--boundary--" line ends the body, so with no fields and no files
// the result is only that line.
std::string multipart(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::vector<FilePart>& files = {}) {
  std::string out;
  for (const auto& [name, value] : fields)
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  for (const auto& file : files)
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"attachments[]\"; filename=\"" + file.name +
           "\"\r\nContent-Type: " + file.type + "\r\n\r\n" + file.data + "\r\n";
  return out + "--" + boundary + "--\r\n";
}

/// A form with `count` small text files.
std::string multipart(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                      int count) {
  std::vector<FilePart> files;
  // Every file is the one-byte text "x" named f0.txt, f1.txt and so on, so only the count can trip
  // a limit.
  for (int i = 0; i < count; ++i) files.push_back({"f" + std::to_string(i) + ".txt", "text/plain", "x"});
  return multipart(boundary, fields, files);
}

// Who may read, write, edit and delete comments, and which bodies are refused.
TEST(CardComments, AccessAndInputRules) {
  World w;
  const auto list = "/api/cards/" + std::to_string(w.card.id) + "/comments";
  const auto one = "/api/comments/" + std::to_string(w.owners_comment);
  struct Case {
    const char* name;
    TestUser* who;
    Verb verb;
    std::string target;
    Json body;
    unsigned status;
  };
  // The cases run in order against the same World, so the only comment that succeeds is the last
  // one, and every refused case before it adds nothing to the list.
  const std::vector<Case> cases{
      {"outsider reads", &w.outsider, Verb::get, list, nullptr, 403},
      {"member of the enterprise reads a public board", &w.colleague, Verb::get, list, nullptr, 200},
      {"reader reads", &w.reader, Verb::get, list, nullptr, 200},
      {"reader comments", &w.reader, Verb::post, list, Json{{"comment", "hi"}}, 403},
      {"outsider comments", &w.outsider, Verb::post, list, Json{{"comment", "hi"}}, 403},
      {"empty text", &w.commenter, Verb::post, list, Json{{"comment", "  \n "}}, 422},
      {"too long", &w.commenter, Verb::post, list, Json{{"comment", std::string(10001, 'a')}}, 422},
      {"mentions someone of another enterprise", &w.commenter, Verb::post, list,
       Json{{"comment", "@x"}, {"mentions", {w.outsider.id}}}, 422},
      {"mentions are not a list", &w.commenter, Verb::post, list, Json{{"comment", "x"}, {"mentions", "1"}}, 422},
      {"commenter edits the owner's comment", &w.commenter, Verb::put, one, Json{{"comment", "mine now"}}, 403},
      {"commenter deletes the owner's comment", &w.commenter, Verb::delete_, one, nullptr, 403},
      {"unknown comment", &w.commenter, Verb::put, "/api/comments/999999", Json{{"comment", "x"}}, 404},
      {"commenter comments", &w.commenter, Verb::post, list,
       Json{{"comment", "<img src=x onerror=alert(1)> @colleague"}, {"mentions", {w.colleague.id}}}, 201},
  };
  for (const auto& c : cases) {
    // GET carries no body, so it goes through server.get; every other verb is sent with the case's
    // JSON body.
    auto reply = c.verb == Verb::get ? w.server.get(c.target, c.who->auth())
                                     : send(w.server, c.verb, c.target, c.body, c.who->auth());
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
  // With no Authorization header at all the list answers 401, as distinct from the 403 an
  // authenticated outsider gets.
  EXPECT_EQ(w.server.get(list).status, 401u);

  // The stored text is the text as sent (the client shows it as text), with its mention.
  auto read = w.server.get(list, w.reader.auth()).json();
  // Two comments: the owner's "First" and the commenter's final case, oldest first; the markup is
  // kept as sent, not escaped or stripped.
  ASSERT_EQ(read["data"].size(), 2u) << read.dump();
  EXPECT_EQ(read["data"][0]["comment"], "First");
  EXPECT_EQ(read["data"][1]["comment"], "<img src=x onerror=alert(1)> @colleague");
  EXPECT_EQ(read["data"][1]["mentions"], Json::array({w.colleague.id}));
  EXPECT_EQ(read["data"][1]["user"]["id"], w.commenter.id);

  // More files than a comment may carry are refused as a whole; a multipart text is taken.
  const std::string boundary = "kvorBoundary42";
  // The form's Content-Type carries the same boundary that multipart writes between the parts.
  const std::map<std::string, std::string> form{{"Authorization", "Bearer " + w.commenter.token},
                                                {"Content-Type", "multipart/form-data; boundary=" + boundary}};
  std::vector<std::pair<std::string, std::string>> eleven{{"comment", "with files"}};
  // Eleven attached files are refused with 422 even though the text is valid, so nothing from that
  // form is kept.
  EXPECT_EQ(request(w.server.port(), Verb::post, list, multipart(boundary, eleven, 11), form).status, 422u);
  // In a form, a mention arrives as a "mentions[]" field whose value is a JSON object with an id,
  // and the reply lists it as a plain id.
  auto posted = request(w.server.port(), Verb::post, list,
                        multipart(boundary, {{"comment", "from a form"},
                                             {"mentions[]", R"({"id":)" + std::to_string(w.b.owner.id) + "}"}}),
                        form);
  ASSERT_EQ(posted.status, 201u) << posted.body;
  const auto own = posted.json()["comment"]["id"].get<std::int64_t>();
  EXPECT_EQ(posted.json()["comment"]["mentions"], Json::array({w.b.owner.id}));
  // Three comments now: "First", the commenter's JSON comment and this form comment.
  EXPECT_EQ(posted.json()["comments_count"], 3);

  // The author edits (also through POST ?_method=PUT); the owner deletes anyone's.
  auto edited = request(w.server.port(), Verb::post, "/api/comments/" + std::to_string(own) + "?_method=PUT",
                        multipart(boundary, {{"comment", "edited"}}), form);
  ASSERT_EQ(edited.status, 200u) << edited.body;
  EXPECT_EQ(edited.json()["comment"]["comment"], "edited");
  // The board owner deletes the commenter's comment; only the author was allowed to edit it.
  EXPECT_EQ(send(w.server, Verb::delete_, "/api/comments/" + std::to_string(own), nullptr, w.b.owner.auth()).status,
            200u);
  // The card's v2 view, with include=comments, reports the same count as the list: 3 minus the
  // deleted one is 2.
  const auto card = w.server.get("/api/card/v2/" + w.card.uuid + "?include=comments", w.reader.auth()).json();
  EXPECT_EQ(card["card"]["comments_count"], 2);
  EXPECT_EQ(card["comments"]["data"].size(), 2u);
}

// Paging goes back from the newest: each page oldest first, the cursor continues before it.
TEST(CardComments, PagesBackFromTheNewest) {
  World w;
  // With the owner's "First" these make five comments, in this order: First, c1, c2, c3, c4.
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(w.comment(w.b.owner, Json{{"comment", "c" + std::to_string(i)}}).status, 201u);
  const auto list = "/api/cards/" + std::to_string(w.card.id) + "/comments?limit=2";
  auto page = w.server.get(list, w.reader.auth()).json();
  ASSERT_EQ(page["data"].size(), 2u);
  // The first page holds the two newest, c3 and c4, listed oldest first.
  EXPECT_EQ(page["data"][0]["comment"], "c3");
  EXPECT_EQ(page["data"][1]["comment"], "c4");
  auto older = w.server.get(list + "&cursor=" + page["next_cursor"].get<std::string>(), w.reader.auth()).json();
  EXPECT_EQ(older["data"][0]["comment"], "c1");
  EXPECT_EQ(older["data"][1]["comment"], "c2");
  auto last = w.server.get(list + "&cursor=" + older["next_cursor"].get<std::string>(), w.reader.auth()).json();
  // Only "First" is left, and a null cursor marks that nothing older remains.
  EXPECT_EQ(last["data"].size(), 1u);
  EXPECT_TRUE(last["next_cursor"].is_null());
  // A cursor the server did not produce, here one holding a path, is refused with 422.
  EXPECT_EQ(w.server.get(list + "&cursor=../1", w.reader.auth()).status, 422u);
}

// Another window on the board gets created, updated and deleted in commit order, numbered on
// the board's channel; the acting window's answer names the numbers it used.
TEST(CardComments, EventsReachTheBoardInCommitOrder) {
  World w;
  // This socket is not the acting window (the requests carry no X-Socket-ID), so it receives every
  // event the requests cause.
  WsClient ws(w.server.port(), kPush);
  const auto socket = ws.established();
  // The subscription is signed by the test server's own push signer for this socket and the
  // board's channel.
  ws.subscribe(w.b.env.channel(), w.server.push().sign(socket, w.b.env.channel()));

  auto made = w.comment(w.commenter, Json{{"comment", "Looks good"}});
  ASSERT_EQ(made.status, 201u) << made.body;
  // The create answer names exactly one number on the board's channel, the one given to
  // comment.created.
  const auto seqs = made.json()["event_seqs"][w.b.env.channel()];
  ASSERT_EQ(seqs.size(), 1u) << made.body;
  const auto id = made.json()["comment"]["id"].get<std::int64_t>();
  ASSERT_EQ(send(w.server, Verb::put, "/api/comments/" + std::to_string(id), Json{{"comment", "Looks great"}},
                 w.commenter.auth())
                .status,
            200u);
  ASSERT_EQ(send(w.server, Verb::delete_, "/api/comments/" + std::to_string(id), nullptr, w.commenter.auth()).status,
            200u);

  const std::vector<std::string> expected{"comment.created", "comment.updated", "comment.deleted"};
  // The created event's number is the starting point, and the update and delete must follow it one
  // by one, so a created event at 7 gives 8 and 9.
  auto seq = seqs[0].get<std::int64_t>();
  for (const auto& name : expected) {
    auto frame = ws.next();
    ASSERT_EQ(frame["event"], name) << frame.dump();
    EXPECT_EQ(frame["data"]["seq"], seq++) << frame.dump();
    EXPECT_EQ(frame["data"]["card_id"], w.card.id);
  }
}

/// The files kept under the data folder for comments.
std::size_t stored_files(const TestServer& server) {
  // Counts only regular files directly under data/card-files; a missing folder counts as none.
  const auto dir = server.data_dir() / "data" / "card-files";
  if (!std::filesystem::exists(dir)) return 0;
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// Files in comments: checked by count and size before any is kept, stored under the server's
// own names, served as downloads (safe media inline) with nosniff, removed with their comment
// or when the author takes them off; refusals leave nothing on disk.
TEST(CardComments, FilesAreCheckedStoredAndServedSafely) {
  World w;
  const auto list = "/api/cards/" + std::to_string(w.card.id) + "/comments";
  const std::string boundary = "kvorBoundary42";
  const auto form = [&](const TestUser& who) {
    return std::map<std::string, std::string>{{"Authorization", "Bearer " + who.token},
                                              {"Content-Type", "multipart/form-data; boundary=" + boundary}};
  };
  // The length is given explicitly, so the string holds exactly the twelve bytes written.
  const std::string png("\x89PNG\r\n\x1a\n0000", 12);
  struct Refusal {
    const char* name;
    TestUser* who;
    std::string body;
    unsigned status;
  };
  // Every refusal is checked before any file is kept, so the disk must still be empty after all
  // six of them.
  const std::vector<Refusal> refusals{
      {"eleven files", &w.commenter, multipart(boundary, {{"comment", "x"}}, 11), 422},
      {"a file over 10 MB", &w.commenter,
       multipart(boundary, {{"comment", "x"}}, {{"big.bin", "application/octet-stream", std::string(10485761, 'b')}}),
       422},
      {"a reader's file", &w.reader, multipart(boundary, {{"comment", "x"}}, 1), 403},
      {"an outsider's file", &w.outsider, multipart(boundary, {{"comment", "x"}}, 1), 403},
      {"no text and no file", &w.commenter, multipart(boundary, {{"comment", " "}}), 422},
      {"a mention of a stranger beside a file", &w.commenter,
       multipart(boundary, {{"comment", "x"}, {"mentions[]", std::to_string(w.outsider.id)}}, 1), 422},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(request(w.server.port(), Verb::post, list, r.body, form(*r.who)).status, r.status) << r.name;
  EXPECT_EQ(stored_files(w.server), 0u);

  // The second file's name carries directory parts; the listed name keeps only "evil.html", and
  // the three files are stored under the server's own names.
  auto posted = request(w.server.port(), Verb::post, list,
                        multipart(boundary, {{"comment", "See files"}},
                                  {{"notes.txt", "text/plain", "hello"},
                                   {"../../evil.html", "text/html", "<script>alert(1)</script>"},
                                   {"shot.png", "image/png", png}}),
                        form(w.commenter));
  ASSERT_EQ(posted.status, 201u) << posted.body;
  const auto comment = posted.json()["comment"];
  ASSERT_EQ(comment["attachments"].size(), 3u);
  EXPECT_EQ(stored_files(w.server), 3u);
  struct Served {
    const char* name;
    const char* type;
    const char* disposition;
    std::string body;
  };
  // The plain text and HTML files are served as octet-stream attachments, while the PNG keeps
  // image/png and is shown inline.
  const std::vector<Served> served{{"notes.txt", "application/octet-stream", "attachment", "hello"},
                                   {"evil.html", "application/octet-stream", "attachment", "<script>alert(1)</script>"},
                                   {"shot.png", "image/png", "inline", png}};
  for (std::size_t i = 0; i < served.size(); ++i) {
    const auto& file = comment["attachments"][i];
    EXPECT_EQ(file["original_name"], served[i].name);
    const auto url = file["url"].get<std::string>();
    EXPECT_EQ(url.rfind("/api/comment-files/", 0), 0u) << url;
    // Downloads are fetched without any Authorization header.
    auto reply = w.server.get(url);
    ASSERT_EQ(reply.status, 200u) << url;
    EXPECT_EQ(reply.body, served[i].body);
    EXPECT_EQ(reply.header("content-type"), served[i].type);
    EXPECT_EQ(reply.header("content-disposition").rfind(served[i].disposition, 0), 0u)
        << reply.header("content-disposition");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
  }
  // A file path that is not a uuid answers 404.
  EXPECT_EQ(w.server.get("/api/comment-files/not-a-uuid").status, 404u);
  // Readers see the files in the list.
  auto read = w.server.get(list, w.reader.auth()).json();
  // The comment with files is the newest, so it is the last entry in the list.
  EXPECT_EQ(read["data"].back()["attachments"].size(), 3u);

  // Editing: only the comment's own files can be removed; removed files leave the disk.
  const auto id = comment["id"].get<std::int64_t>();
  const auto edit = "/api/comments/" + std::to_string(id) + "?_method=PUT";
  const auto first = comment["attachments"][0];
  // Attachment 999999 is not one of this comment's files, so the edit is refused with 422.
  auto foreign =
      request(w.server.port(), Verb::post, edit,
              multipart(boundary, {{"comment", "x"}, {"delete_attachments[]", "999999"}}), form(w.commenter));
  EXPECT_EQ(foreign.status, 422u) << foreign.body;
  // One file is removed and one added in the same edit: 3 − 1 + 1 = 3 attachments, and the disk
  // still holds three files.
  auto trimmed = request(
      w.server.port(), Verb::post, edit,
      multipart(boundary,
                {{"comment", "Fewer files"}, {"delete_attachments[]", std::to_string(first["id"].get<std::int64_t>())}},
                {{"more.txt", "text/plain", "more"}}),
      form(w.commenter));
  ASSERT_EQ(trimmed.status, 200u) << trimmed.body;
  EXPECT_EQ(trimmed.json()["comment"]["attachments"].size(), 3u);
  // The removed file's download URL no longer answers.
  EXPECT_EQ(w.server.get(first["url"].get<std::string>()).status, 404u);
  EXPECT_EQ(stored_files(w.server), 3u);

  // Deleting the comment takes its files with it.
  ASSERT_EQ(send(w.server, Verb::delete_, "/api/comments/" + std::to_string(id), nullptr, w.commenter.auth()).status,
            200u);
  // With the comment gone, all three remaining files are gone from the disk.
  EXPECT_EQ(stored_files(w.server), 0u);
}

}  // namespace
}  // namespace kvor::testing
