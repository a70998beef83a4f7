/*
 * Serves one GET route that returns a card count as JSON. The database is read at most once per
 * kRefresh window, and the other requests get the cached value, which every request reaches
 * through the handler's shared_ptr.
 */
#include "modules/metrics/metrics.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace kvor::modules::metrics {

namespace {
/// The last count and when it was read; shared by every request.
struct CachedCount {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> read_at;
  std::int64_t value = 0;
};
}  // namespace

void register_routes(http::Router& router, app::ServerContext& ctx) {
  auto cache = std::make_shared<CachedCount>();
  // The lambda's copy of the shared_ptr keeps the cache alive for as long as the route exists.
  router.add(http::Verb::get, "/api/metrics/system-card-count", [&ctx, cache](http::Context& c) {
    std::int64_t count = 0;
    {
      // The lock is held across the database read, so concurrent requests arriving in a stale
      // window cause one read while the others wait.
      std::lock_guard lock(cache->mutex);
      const auto now = std::chrono::steady_clock::now();
      if (!cache->read_at || now - *cache->read_at >= kRefresh) {
        // Without a card_count query the count is 0, and that 0 is cached like any other value.
        cache->value = ctx.metrics.card_count ? ctx.db.with(ctx.metrics.card_count) : 0;
        cache->read_at = now;
      }
      count = cache->value;
    }
    return http::json_response(c.request, http::Status::ok, http::Json{{"system_card_count", count}});
  });
}

}  // namespace kvor::modules::metrics
