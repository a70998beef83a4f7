#include "modules/link_preview/link_preview.hpp"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/link_preview/page_fetch.hpp"

namespace kvor::modules::link_preview {

using Clock = std::chrono::steady_clock;
using http::Context;
using http::Status;

namespace {

/// Answers by URL; nullopt inside an entry means "no preview" (also remembered, for less time).
class Cache {
 public:
  struct Entry {
    std::optional<PageMeta> meta;
    Clock::time_point until;
  };

  std::optional<Entry> find(const std::string& url, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(url);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.until <= now) {
      entries_.erase(it);
      return std::nullopt;
    }
    return it->second;
  }

  void put(const std::string& url, std::optional<PageMeta> meta, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCacheEntries) {
      std::erase_if(entries_, [now](const auto& item) { return item.second.until <= now; });
      if (entries_.size() >= kCacheEntries) entries_.erase(entries_.begin());
    }
    const auto ttl = meta ? Clock::duration{kCacheFor} : Clock::duration{kCacheMissFor};
    entries_[url] = Entry{std::move(meta), now + ttl};
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

/// At most kFetchesPerMinute fetches per user in each minute-long window.
class Rate {
 public:
  /// Seconds until the user may fetch again; 0 when this fetch is allowed (and counted).
  std::int64_t take(std::int64_t user_id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (windows_.size() > 100'000) std::erase_if(windows_, [now](const auto& w) { return w.second.ends <= now; });
    auto& window = windows_[user_id];
    if (window.ends <= now) window = Window{now + std::chrono::minutes{1}, 0};
    if (window.used >= kFetchesPerMinute)
      return std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(window.ends - now).count());
    ++window.used;
    return 0;
  }

 private:
  struct Window {
    Clock::time_point ends;
    int used = 0;
  };
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Window> windows_;
};

struct State {
  Cache cache;
  Rate rate;
  std::atomic<int> fetching{0};  // fetches running on the shared workers
  bool allow_loopback = false;
};

/// Holds one of the few fetch places for as long as it lives.
class FetchSlot {
 public:
  explicit FetchSlot(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~FetchSlot() { state_->fetching.fetch_sub(1); }
  FetchSlot(const FetchSlot&) = delete;
  FetchSlot& operator=(const FetchSlot&) = delete;

 private:
  std::shared_ptr<State> state_;
};

http::Response answer(const Context& c, const std::string& url, const std::optional<PageMeta>& meta) {
  if (!meta) {
    return http::error_response(c.request, Status::not_found, "Nenhuma pré-visualização disponível para este link.",
                                http::Json::object(), "no_preview");
  }
  return http::json_response(c.request, Status::ok,
                             http::Json{{"url", url},
                                        {"title", meta->title},
                                        {"description", meta->description},
                                        {"image", meta->image},
                                        {"favicon", meta->favicon},
                                        {"siteName", meta->site_name}});
}

[[noreturn]] void refuse(const std::string& message) {
  http::fail_validation(http::Json{{"url", {message}}}, message);
}

}  // namespace

void register_routes(http::Router& router, app::ServerContext& ctx) {
  auto state = std::make_shared<State>();
  // Read once at start: tests that serve their pages on loopback set it.
  const char* loopback = std::getenv("KVOR_LINK_PREVIEW_LOOPBACK");
  state->allow_loopback = loopback != nullptr && std::string_view{loopback} == "1";
  router.add(http::Verb::get, "/api/link-preview", [&ctx, state](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    const auto raw = http::query_param(c.query, "url").value_or("");
    if (raw.empty()) refuse("Informe o link.");
    auto url = parse_web_url(raw);
    if (!url) refuse("Link inválido: use um endereço http ou https.");
    const bool allow_loopback = state->allow_loopback;
    boost::system::error_code not_literal;
    const auto literal = boost::asio::ip::make_address(url->host, not_literal);
    if (!not_literal && !fetchable_address(literal, allow_loopback)) refuse("Este endereço não pode ser visitado.");

    const std::string key = url->text();
    const auto now = Clock::now();
    if (auto hit = state->cache.find(key, now)) return answer(c, key, hit->meta);
    if (const auto wait = state->rate.take(user.id, now); wait > 0) {
      auto res = http::error_response(c.request, Status::too_many_requests,
                                      "Muitas pré-visualizações pedidas. Tente novamente em instantes.",
                                      http::Json::object(), "too_many_requests", http::Json{{"retry_after", wait}});
      res.set(http::bhttp::field::retry_after, std::to_string(wait));
      return res;
    }
    // Fetches wait on the network, not on the processor; a cap keeps them from taking every
    // worker from the password hashing and searches that share the pool.
    if (state->fetching.fetch_add(1) >= kFetchesInFlight) {
      state->fetching.fetch_sub(1);
      auto res = http::error_response(c.request, Status::service_unavailable,
                                      "Servidor ocupado. Tente novamente em instantes.", http::Json::object(), "busy");
      res.set(http::bhttp::field::retry_after, "1");
      return res;
    }
    auto slot = std::make_shared<FetchSlot>(state);
    FetchRules rules;
    rules.allow_loopback = allow_loopback;
    return http::Deferred{[state, slot, key, page = std::move(*url), rules](Context& later) mutable {
      std::optional<PageMeta> meta;
      auto fetched = fetch_page(page, rules);
      slot.reset();
      if (auto* found = std::get_if<FetchedPage>(&fetched)) {
        auto read = read_page_meta(found->html, found->url);
        if (!read.empty()) meta = std::move(read);
      }
      state->cache.put(key, meta, Clock::now());
      return answer(later, key, meta);
    }};
  });
}

}  // namespace kvor::modules::link_preview
