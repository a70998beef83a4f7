#pragma once
// Fetches one web page for a link preview, following redirects, under the guards a server
// that fetches what its users name needs: every host is resolved once and each of its
// addresses checked (web_address.hpp) before connecting, and the connection goes to those
// checked addresses, never through a second lookup that could answer differently; each
// redirect is checked the same way; only HTML answers are read, up to a byte cap, and the
// whole fetch ends at a deadline. https is verified against the system's trusted roots.
// Blocking: call it on a worker thread.
#include <chrono>
#include <string>
#include <utility>  // before Boost: its awaitable.hpp uses std::exchange without including it
#include <variant>

#include "modules/link_preview/web_address.hpp"

namespace kvor::modules::link_preview {

struct FetchRules {
  bool allow_loopback = false;
  std::size_t max_bytes = 512 * 1024;  // of the body; a longer page is read only this far
  std::chrono::milliseconds total{6000};
  int max_redirects = 4;
};

enum class FetchFailure {
  refused_address,  // a host resolved to an address the guards refuse, or a redirect left http(s)
  unreachable,      // no answer: lookup, connection or TLS failed
  timed_out,
  not_html,    // an answer of another content type
  bad_answer,  // a status other than 200 or a redirect without a usable Location
  too_many_redirects,
};

struct FetchedPage {
  WebUrl url;  // where the page was found, after redirects
  std::string html;
};

std::variant<FetchedPage, FetchFailure> fetch_page(const WebUrl& url, const FetchRules& rules);

}  // namespace kvor::modules::link_preview
