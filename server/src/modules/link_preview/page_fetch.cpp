/*
 * Fetches one page over HTTP or HTTPS for a link preview. fetch_page runs a private io_context on
 * the calling thread and spawns run, which makes one loop pass per hop: it resolves the host,
 * checks every address, connects only to those checked endpoints, exchanges one request and
 * response, then follows a redirect or settles on a page or a failure. A single absolute deadline
 * bounds the whole fetch. A steady_timer cancels a DNS lookup still in progress through
 * Fetch::resolving, and the streams carry the same deadline through expires_at. The outcome lands
 * in Fetch, where the co_spawn completion handler turns any exception into timed_out or
 * unreachable.
 */
#include "modules/link_preview/page_fetch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <limits>
#include <optional>
#include <vector>

namespace kvor::modules::link_preview {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// What exchange learned from the response head, plus the body only when the status is 200, the
// content type is HTML and no content coding is present; run chooses between redirect, failure and
// page from these fields.
struct Answer {
  unsigned status = 0;
  std::string location;
  bool html = false;
  bool identity = true;  // no content coding that would need decoding
  std::string body;
};

// Writes the URL back with an empty target and keeps what follows "://", so a default port is left
// out and an IPv6 host keeps its brackets: https, host a.example, port 8443 gives
// "a.example:8443".
std::string host_header(const WebUrl& url) {
  WebUrl origin = url;
  origin.target.clear();
  const std::string text = origin.text();
  return text.substr(text.find("://") + 3);
}

// Only the media type before any ';' counts, lower-cased with trailing spaces dropped: "Text/HTML
// ; charset=utf-8" becomes "text/html" and passes.
bool html_type(std::string_view type) {
  std::string lowered;
  for (char c : type.substr(0, type.find(';')))
    lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!lowered.empty() && lowered.back() == ' ') lowered.pop_back();
  return lowered == "text/html" || lowered == "application/xhtml+xml";
}

template <typename Stream>
asio::awaitable<Answer> exchange(Stream& stream, const WebUrl& url, std::size_t max_bytes) {
  // An HTTP/1.1 GET of the path and query; it asks for the identity coding and for the server to
  // close the connection, so the client never has to decompress a body.
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, url.target, 11};
  req.set(bhttp::field::host, host_header(url));
  req.set(bhttp::field::user_agent, "KvorLinkPreview/1.0");
  req.set(bhttp::field::accept, "text/html,application/xhtml+xml;q=0.9");
  req.set(bhttp::field::accept_encoding, "identity");
  req.set(bhttp::field::connection, "close");
  co_await bhttp::async_write(stream, req, asio::use_awaitable);

  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // A head larger than 32 KiB makes async_read_header throw, and the exception reaches co_spawn's
  // completion handler as a failure.
  parser.header_limit(32 * 1024);
  parser.body_limit((std::numeric_limits<std::uint64_t>::max)());  // the loop below stops at max_bytes
  co_await bhttp::async_read_header(stream, buffer, parser, asio::use_awaitable);

  Answer answer;
  const auto& head = parser.get();
  answer.status = head.result_int();
  answer.location = std::string{head[bhttp::field::location]};
  answer.html = html_type(head[bhttp::field::content_type]);
  const auto coding = head[bhttp::field::content_encoding];
  answer.identity = coding.empty() || beast::iequals(coding, "identity");
  // Redirects, error statuses and non-HTML answers return after the head alone, so their bodies
  // are never read.
  if (answer.status != 200 || !answer.html || !answer.identity) co_return answer;

  // Reads piece by piece until the message is complete or the body reaches max_bytes. A single
  // read can overshoot the cap, which is why the body is resized below.
  while (!parser.is_done() && parser.get().body().size() < max_bytes) {
    boost::system::error_code ec;
    co_await bhttp::async_read_some(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;  // a page cut short still has its head
  }
  answer.body = std::move(parser.get().body());
  if (answer.body.size() > max_bytes) answer.body.resize(max_bytes);
  co_return answer;
}

// State shared by run, the deadline timer's handler and the completion handler, all on one
// io_context thread. run sets at most one of page and failure, and the completion handler fills
// failure only when both are still empty.
struct Fetch {
  const FetchRules& rules;
  Clock::time_point deadline;
  std::optional<FetchedPage> page;
  std::optional<FetchFailure> failure;
  tcp::resolver* resolving = nullptr;  // cancelled when the deadline passes during a lookup
};

// hop counts the redirects already followed. With max_redirects 4, redirects at hops 0 to 3 are
// followed, and a redirect answer at hop 4 ends as too_many_redirects.
asio::awaitable<void> run(Fetch& f, WebUrl url) {
  auto executor = co_await asio::this_coro::executor;
  for (int hop = 0;; ++hop) {
    tcp::resolver resolver(executor);
    // The pointer lets the deadline handler cancel this lookup. It is cleared right after because
    // the resolver is destroyed at the end of this pass.
    f.resolving = &resolver;
    boost::system::error_code lookup_error;
    auto results = co_await resolver.async_resolve(url.host, std::to_string(url.port),
                                                   asio::redirect_error(asio::use_awaitable, lookup_error));
    f.resolving = nullptr;
    if (lookup_error) {
      // A lookup that fails at or after the deadline, as a cancelled one does, counts as
      // timed_out; an earlier failure counts as unreachable.
      f.failure = Clock::now() >= f.deadline ? FetchFailure::timed_out : FetchFailure::unreachable;
      co_return;
    }
    // Every address of the host must pass: a name that also points inside could be steered there.
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : results) {
      if (!fetchable_address(entry.endpoint().address(), f.rules.allow_loopback)) {
        f.failure = FetchFailure::refused_address;
        co_return;
      }
      endpoints.push_back(entry.endpoint());
    }
    if (endpoints.empty()) {
      f.failure = FetchFailure::unreachable;
      co_return;
    }

    Answer answer;
    if (url.scheme == "https") {
      // A fresh TLS context for each hop. It checks the peer's chain against the default verify
      // paths and the certificate's name against url.host, and SNI carries the same host.
      asio::ssl::context tls{asio::ssl::context::tls_client};
      tls.set_default_verify_paths();
      tls.set_verify_mode(asio::ssl::verify_peer);
      beast::ssl_stream<beast::tcp_stream> stream(executor, tls);
      if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
        f.failure = FetchFailure::unreachable;
        co_return;
      }
      stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
      // The absolute deadline on the lowest layer bounds connect, handshake, write and every read.
      // A pending operation fails when the deadline passes, and its exception reaches the
      // completion handler. The connect tries the checked endpoints in order and never makes a
      // fresh lookup.
      beast::get_lowest_layer(stream).expires_at(f.deadline);
      co_await beast::get_lowest_layer(stream).async_connect(endpoints, asio::use_awaitable);
      co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
      answer = co_await exchange(stream, url, f.rules.max_bytes);
    } else {
      beast::tcp_stream stream(executor);
      stream.expires_at(f.deadline);
      co_await stream.async_connect(endpoints, asio::use_awaitable);
      answer = co_await exchange(stream, url, f.rules.max_bytes);
    }

    if (answer.status == 301 || answer.status == 302 || answer.status == 303 || answer.status == 307 ||
        answer.status == 308) {
      if (hop >= f.rules.max_redirects) {
        f.failure = FetchFailure::too_many_redirects;
        co_return;
      }
      if (answer.location.empty()) {
        f.failure = FetchFailure::bad_answer;
        co_return;
      }
      // The Location is resolved against the current URL, and a non-http(s) or malformed target
      // ends as refused_address. The next pass resolves and checks the new host again.
      auto next = resolve_reference(url, answer.location);
      if (!next) {
        f.failure = FetchFailure::refused_address;
        co_return;
      }
      url = std::move(*next);
      continue;
    }
    // A 200 carrying a content coding, or any status other than 200, is bad_answer; only a 200
    // HTML answer gets past the checks below.
    if (answer.status != 200 || !answer.identity) {
      f.failure = FetchFailure::bad_answer;
      co_return;
    }
    if (!answer.html) {
      f.failure = FetchFailure::not_html;
      co_return;
    }
    // The page records the URL of the final hop, after all redirects.
    f.page = FetchedPage{std::move(url), std::move(answer.body)};
    co_return;
  }
}

}  // namespace

std::variant<FetchedPage, FetchFailure> fetch_page(const WebUrl& url, const FetchRules& rules) {
  asio::io_context io;
  // The deadline is fixed once from rules.total and shared by every hop, so a total of 6000 ms
  // covers all lookups, connects and redirects together.
  Fetch f{rules, Clock::now() + rules.total, std::nullopt, std::nullopt, nullptr};
  asio::steady_timer deadline(io);
  deadline.expires_at(f.deadline);
  deadline.async_wait([&f](boost::system::error_code ec) {
    // Runs its body only when the timer expired rather than being cancelled. It touches nothing
    // but a lookup in progress, because the streams time out on their own.
    if (!ec && f.resolving) f.resolving->cancel();
  });
  // Cancelling the timer leaves no pending work, so io.run can return. An exception, such as a
  // timeout, a refused connect, a TLS error or an oversized head, becomes timed_out once the
  // deadline has passed and unreachable before it.
  asio::co_spawn(io, run(f, url), [&f, &deadline](std::exception_ptr error) {
    deadline.cancel();
    if (error && !f.failure && !f.page)
      f.failure = Clock::now() >= f.deadline ? FetchFailure::timed_out : FetchFailure::unreachable;
  });
  io.run();
  if (f.page) return std::move(*f.page);
  // The fallback covers the case where run ended without setting either field.
  return f.failure.value_or(FetchFailure::unreachable);
}

}  // namespace kvor::modules::link_preview
