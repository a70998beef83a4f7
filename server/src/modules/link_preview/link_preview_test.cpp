// Link previews: which URLs and addresses the fetcher may visit, what it reads from a page,
// and the route end to end against pages served on loopback (redirects, content types,
// byte cap, refusals, rate limit).
#include "modules/link_preview/link_preview.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "modules/link_preview/page_fetch.hpp"
#include "modules/link_preview/page_meta.hpp"
#include "modules/link_preview/web_address.hpp"
#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

namespace lp = modules::link_preview;
namespace asio = boost::asio;

TEST(WebUrl, ParsesHttpUrlsAndRefusesTheRest) {
  struct Case {
    std::string_view input;
    std::string_view text;  // empty: refused
  };
  const Case cases[] = {
      {"https://Example.COM/a?b=1#frag", "https://example.com/a?b=1"},
      {"http://example.com", "http://example.com/"},
      {"http://example.com?x", "http://example.com/?x"},
      {"HTTP://example.com:80/x", "http://example.com/x"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"http://[2606:4700::1]:8080/", "http://[2606:4700::1]:8080/"},
      {"https://example.com/caf\xc3\xa9", "https://example.com/caf%C3%A9"},
      {"ftp://example.com/", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"data:text/html,hi", ""},
      {"//example.com/", ""},
      {"http://user:pass@example.com/", ""},
      {"http://example.com@10.0.0.1/", ""},
      {"http://exa mple.com/", ""},
      {"http://example.com:0/", ""},
      {"http://example.com:65536/", ""},
      {"http://example.com:80a/", ""},
      {"http:///path", ""},
      {"http://[fe80::1%25eth0]/", ""},
      {"http://example.com\\@evil.com/", ""},
      {"http://ex%41mple.com/", ""},
      {"http://example.com/\r\nX: y", ""},
  };
  for (const auto& c : cases) {
    auto url = lp::parse_web_url(c.input);
    EXPECT_EQ(url ? url->text() : "", c.text) << c.input;
  }
  EXPECT_FALSE(lp::parse_web_url("http://example.com/" + std::string(lp::kMaxUrlChars, 'a')));
}

TEST(WebUrl, ResolvesReferencesAgainstThePage) {
  const auto page = *lp::parse_web_url("https://news.example.com/a/b/page?x=1");
  struct Case {
    std::string_view reference;
    std::string_view text;  // empty: refused
  };
  const Case cases[] = {
      {"https://cdn.example.net/i.png", "https://cdn.example.net/i.png"},
      {"//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
      {"/img/i.png", "https://news.example.com/img/i.png"},
      {"i.png", "https://news.example.com/a/b/i.png"},
      {"?page=2", "https://news.example.com/a/b/page?page=2"},
      {"  \n/img/i.png ", "https://news.example.com/img/i.png"},
      {"javascript:alert(1)", ""},
      {"java\nscript:alert(1)", ""},
      {"data:image/png;base64,AAAA", ""},
      {"vbscript:msgbox", ""},
      {"file:///etc/passwd", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto url = lp::resolve_reference(page, c.reference);
    EXPECT_EQ(url ? url->text() : "", c.text) << c.reference;
  }
}

TEST(FetchableAddress, RefusesEveryInsideNetwork) {
  struct Case {
    std::string_view address;
    bool fetchable;
    bool with_loopback;  // the answer when tests allow loopback
  };
  const Case cases[] = {
      {"93.184.216.34", true, true},
      {"8.8.8.8", true, true},
      {"2606:4700:4700::1111", true, true},
      {"127.0.0.1", false, true},
      {"127.255.0.9", false, true},
      {"::1", false, true},
      {"::ffff:127.0.0.1", false, true},
      {"0.0.0.0", false, false},
      {"::", false, false},
      {"10.1.2.3", false, false},
      {"172.16.0.1", false, false},
      {"172.31.255.255", false, false},
      {"172.32.0.1", true, true},
      {"192.168.1.1", false, false},
      {"100.64.0.1", false, false},
      {"100.100.100.200", false, false},
      {"100.128.0.1", true, true},
      {"169.254.169.254", false, false},
      {"168.63.129.16", false, false},
      {"224.0.0.1", false, false},
      {"239.255.255.250", false, false},
      {"255.255.255.255", false, false},
      {"240.0.0.1", false, false},
      {"192.0.2.1", false, false},
      {"198.18.0.1", false, false},
      {"fe80::1", false, false},
      {"fc00::1", false, false},
      {"fd00:ec2::254", false, false},
      {"ff02::1", false, false},
      {"::ffff:10.0.0.1", false, false},
      {"::ffff:169.254.169.254", false, false},
      {"::ffff:8.8.8.8", true, true},
      {"::10.0.0.1", false, false},
      {"64:ff9b::a9fe:a9fe", false, false},
      {"64:ff9b::808:808", true, true},
      {"2002:c0a8:0101::1", false, false},
      {"2002:0808:0808::1", true, true},
      {"2001:0:4136:e378::1", false, false},
      {"2001:db8::1", false, false},
  };
  for (const auto& c : cases) {
    const auto address = asio::ip::make_address(std::string{c.address});
    EXPECT_EQ(lp::fetchable_address(address, false), c.fetchable) << c.address;
    EXPECT_EQ(lp::fetchable_address(address, true), c.with_loopback) << c.address << " with loopback";
  }
}

TEST(PageMeta, ReadsTagsInOrderOfPreference) {
  const auto page = *lp::parse_web_url("https://site.example/post/1");
  struct Case {
    std::string_view name;
    std::string_view html;
    lp::PageMeta want;
  };
  const Case cases[] = {
      {"open graph first",
       R"html(<html><head><title>Tag title</title><meta name="description" content="plain">
          <meta property="og:title" content="OG title"><meta property="og:description" content="OG desc">
          <meta property="og:image" content="/i.png"><meta property="og:site_name" content="Site">
          <link rel="shortcut icon" href="favicon.ico"></head></html>)html",
       {"OG title", "OG desc", "https://site.example/i.png", "https://site.example/post/favicon.ico", "Site"}},
      {"title tag and description as fallbacks",
       "<TITLE>\n  Hello\t&amp; welcome  </TITLE><META NAME=Description CONTENT='A &lt;b&gt; page &#233;&#x1F600;'>",
       {"Hello & welcome", "A <b> page \xc3\xa9\xf0\x9f\x98\x80", "", "", ""}},
      {"twitter tags, unquoted values",
       "<meta name=twitter:title content=Tw><meta name=twitter:image content=https://cdn.example/x.jpg>",
       {"Tw", "", "https://cdn.example/x.jpg", "", ""}},
      {"scripts, styles and comments are not read",
       R"html(<script>var s = '<meta property="og:title" content="fake">';</script><style>/*<title>no</title>*/</style>
          <!-- <title>hidden</title> --><title>Real</title>)html",
       {"Real", "", "", "", ""}},
      {"hostile addresses are dropped",
       R"html(<meta property="og:image" content="javascript:alert(1)"><link rel=icon href="data:image/png;base64,AA">
          <meta property="og:title" content="x&quot; onerror=&quot;alert(1)">)html",
       {"x\" onerror=\"alert(1)", "", "", "", ""}},
      {"an unclosed value runs to the end",
       "<meta property=\"og:title\" content=\"never closed",
       {"never closed", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    const auto got = lp::read_page_meta(c.html, page);
    EXPECT_EQ(got.title, c.want.title) << c.name;
    EXPECT_EQ(got.description, c.want.description) << c.name;
    EXPECT_EQ(got.image, c.want.image) << c.name;
    EXPECT_EQ(got.favicon, c.want.favicon) << c.name;
    EXPECT_EQ(got.site_name, c.want.site_name) << c.name;
  }
}

TEST(PageMeta, CapsLongTextsOnCharacterBoundariesInLinearTime) {
  const auto page = *lp::parse_web_url("https://site.example/");
  std::string title;
  for (int i = 0; i < 400; ++i) title += "\xc3\xa9";  // é, two bytes each
  const auto got = lp::read_page_meta("<title>" + title + "</title>", page);
  EXPECT_LE(got.title.size(), lp::kMaxTitleBytes + 3);
  EXPECT_EQ(got.title.substr(got.title.size() - 3), "…");
  EXPECT_EQ(got.title.substr(0, 4), "\xc3\xa9\xc3\xa9");
  // Thousands of unclosed tags and attributes still read in one pass.
  std::string hostile;
  for (int i = 0; i < 100'000; ++i) hostile += "<a b=c d ";
  EXPECT_TRUE(lp::read_page_meta(hostile, page).empty());
}

/// A web server on loopback that answers each path with a canned HTTP response.
class PageServer {
 public:
  using Answer = std::function<std::string(const std::string& target)>;
  explicit PageServer(Answer answer)
      : answer_(std::move(answer)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~PageServer() {
    io_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + target;
  }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      boost::system::error_code read_error;
      asio::streambuf request;
      asio::read_until(socket, request, "\r\n\r\n", read_error);
      std::string head{asio::buffers_begin(request.data()), asio::buffers_end(request.data())};
      const auto start = head.find(' ') + 1;
      const std::string target = head.substr(start, head.find(' ', start) - start);
      boost::system::error_code write_error;
      asio::write(socket, asio::buffer(answer_(target)), write_error);
      accept();
    });
  }
  Answer answer_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

std::string response(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string encode(const std::string& url) {
  std::string out;
  for (unsigned char c : url) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

const std::string kPage =
    R"html(<html><head><meta property="og:title" content="Loopback page"><meta property="og:image" content="/cover.png">)html"
    R"html(<title>ignored</title></head><body>hi</body></html>)html";

std::string pages(const std::string& target) {
  const std::string html = "Content-Type: text/html; charset=utf-8\r\n";
  if (target.rfind("/page", 0) == 0) return response("200 OK", html, kPage);
  if (target == "/redirect") return response("302 Found", "Location: /page\r\n", "");
  if (target == "/to-metadata") return response("302 Found", "Location: http://169.254.169.254/latest/\r\n", "");
  if (target == "/to-private") return response("301 Moved", "Location: http://10.0.0.1/\r\n", "");
  if (target == "/to-file") return response("302 Found", "Location: file:///etc/passwd\r\n", "");
  if (target == "/to-javascript") return response("302 Found", "Location: javascript:alert(1)\r\n", "");
  if (target == "/loop") return response("302 Found", "Location: /loop\r\n", "");
  if (target == "/json") return response("200 OK", "Content-Type: application/json\r\n", "{\"title\":\"x\"}");
  if (target == "/svg") return response("200 OK", "Content-Type: image/svg+xml\r\n", "<svg><title>x</title></svg>");
  if (target == "/gone") return response("404 Not Found", html, "<title>Missing</title>");
  if (target == "/gzip") return response("200 OK", html + "Content-Encoding: gzip\r\n", "<title>x</title>");
  if (target == "/huge") return response("200 OK", html, "<title>Big</title>" + std::string(3 * 1024 * 1024, ' '));
  if (target == "/late-title") return response("200 OK", html, std::string(600 * 1024, ' ') + "<title>Late</title>");
  return response("404 Not Found", html, "");
}

TEST(FetchPage, TellsWhyAPageGivesNoPreview) {
  PageServer web(pages);
  lp::FetchRules rules;
  rules.allow_loopback = true;
  struct Case {
    std::string target;
    std::optional<lp::FetchFailure> failure;  // none: fetched
  };
  const Case cases[] = {
      {"/page", std::nullopt},
      {"/redirect", std::nullopt},
      {"/to-metadata", lp::FetchFailure::refused_address},
      {"/to-private", lp::FetchFailure::refused_address},
      {"/to-file", lp::FetchFailure::refused_address},
      {"/loop", lp::FetchFailure::too_many_redirects},
      {"/json", lp::FetchFailure::not_html},
      {"/gone", lp::FetchFailure::bad_answer},
      {"/gzip", lp::FetchFailure::bad_answer},
  };
  for (const auto& c : cases) {
    auto got = lp::fetch_page(*lp::parse_web_url(web.url(c.target)), rules);
    if (c.failure) {
      ASSERT_TRUE(std::holds_alternative<lp::FetchFailure>(got)) << c.target;
      EXPECT_EQ(static_cast<int>(std::get<lp::FetchFailure>(got)), static_cast<int>(*c.failure)) << c.target;
    } else {
      ASSERT_TRUE(std::holds_alternative<lp::FetchedPage>(got))
          << c.target << " failed with " << static_cast<int>(std::get<lp::FetchFailure>(got));
      EXPECT_EQ(std::get<lp::FetchedPage>(got).html, kPage) << c.target;
      EXPECT_EQ(std::get<lp::FetchedPage>(got).url.target, "/page") << c.target;
    }
  }
  // Without the test allowance the loopback page itself is refused.
  EXPECT_EQ(std::get<lp::FetchFailure>(lp::fetch_page(*lp::parse_web_url(web.url("/page")), lp::FetchRules{})),
            lp::FetchFailure::refused_address);
}

/// A server whose previews may fetch the loopback pages of these tests.
struct LoopbackServer {
  struct Allow {
    Allow() { ::setenv("KVOR_LINK_PREVIEW_LOOPBACK", "1", 1); }
    ~Allow() { ::unsetenv("KVOR_LINK_PREVIEW_LOOPBACK"); }
  } allow;  // set before the server reads it
  TestServer server;
};

TEST(LinkPreviewRoute, RequiresAuthentication) {
  TestServer server;
  EXPECT_EQ(server.get("/api/link-preview?url=" + encode("https://example.com/")).status, 401u);
}

TEST(LinkPreviewRoute, ReadsALoopbackPageAndRefusesWhatTheGuardsRefuse) {
  LoopbackServer loopback;
  auto& server = loopback.server;
  PageServer web(pages);
  const auto user = make_user(server, "reader");
  struct Case {
    std::string url;
    unsigned status;
    std::string title;
  };
  const Case cases[] = {
      {web.url("/page"), 200, "Loopback page"},
      {web.url("/redirect"), 200, "Loopback page"},
      {web.url("/huge"), 200, "Big"},
      {web.url("/late-title"), 404, ""},  // past the byte cap
      {web.url("/to-metadata"), 404, ""},
      {web.url("/to-private"), 404, ""},
      {web.url("/to-file"), 404, ""},
      {web.url("/to-javascript"), 404, ""},
      {web.url("/loop"), 404, ""},
      {web.url("/json"), 404, ""},
      {web.url("/svg"), 404, ""},
      {web.url("/gone"), 404, ""},
      {web.url("/gzip"), 404, ""},
      {"http://10.0.0.1/", 422, ""},
      {"http://169.254.169.254/latest/meta-data/", 422, ""},
      {"http://[::ffff:a9fe:a9fe]/", 422, ""},
      {"ftp://example.com/", 422, ""},
      {"javascript:alert(1)", 422, ""},
      {"", 422, ""},
  };
  for (const auto& c : cases) {
    const auto reply = server.get("/api/link-preview?url=" + encode(c.url), user.auth());
    EXPECT_EQ(reply.status, c.status) << c.url << ": " << reply.body;
    if (c.status == 200) {
      EXPECT_EQ(reply.json()["title"], c.title) << c.url;
      if (c.title == "Loopback page") {
        EXPECT_EQ(reply.json()["image"], web.url("/cover.png"));
      }
    }
  }
}

TEST(LinkPreviewRoute, RefusesLoopbackUnlessAllowed) {
  TestServer server;
  PageServer web(pages);
  const auto user = make_user(server, "reader");
  EXPECT_EQ(server.get("/api/link-preview?url=" + encode(web.url("/page")), user.auth()).status, 422u);
  // A name that resolves to loopback is refused after the lookup, with no request made.
  auto by_name = web.url("/page");
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
  EXPECT_EQ(server.get("/api/link-preview?url=" + encode(by_name), user.auth()).status, 404u);
}

TEST(LinkPreviewRoute, LimitsFetchesPerUserButNotCachedAnswers) {
  LoopbackServer loopback;
  auto& server = loopback.server;
  int fetched = 0;
  PageServer web([&fetched](const std::string& target) {
    ++fetched;
    return pages(target);
  });
  const auto busy = make_user(server, "busy");
  const auto other = make_user(server, "other");
  for (int i = 0; i < lp::kFetchesPerMinute; ++i)
    ASSERT_EQ(
        server.get("/api/link-preview?url=" + encode(web.url("/page?n=" + std::to_string(i))), busy.auth()).status,
        200u);
  const auto refused = server.get("/api/link-preview?url=" + encode(web.url("/page?n=new")), busy.auth());
  EXPECT_EQ(refused.status, 429u);
  EXPECT_FALSE(refused.header("retry-after").empty());
  // A cached page is answered without a fetch, even to a user over the limit.
  EXPECT_EQ(server.get("/api/link-preview?url=" + encode(web.url("/page?n=0")), busy.auth()).status, 200u);
  EXPECT_EQ(server.get("/api/link-preview?url=" + encode(web.url("/page?n=0")), other.auth()).status, 200u);
  EXPECT_EQ(fetched, lp::kFetchesPerMinute);
  EXPECT_EQ(server.get("/api/link-preview?url=" + encode(web.url("/page?n=new")), other.auth()).status, 200u);
}

}  // namespace
}  // namespace kvor::testing
