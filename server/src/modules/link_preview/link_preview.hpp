#pragma once
// GET /api/link-preview?url=…: the title, description, image, icon and site name of a web
// page, for the cards under chat messages and in notes. Signed-in users only, each within a
// rate of fetches per minute; the fetch runs on the worker pool (never an I/O thread), a few
// at a time, under the guards of page_fetch.hpp, and answers are kept for a while so that a
// link shared in a busy chat is fetched once. KVOR_LINK_PREVIEW_LOOPBACK=1 in the environment
// lets previews fetch pages on this host (tests serve their pages on 127.0.0.1).
#include <chrono>
#include <cstdint>
#include <optional>

#include "app/context.hpp"
#include "modules/link_preview/page_meta.hpp"

namespace kvor::modules::link_preview {

inline constexpr int kFetchesPerMinute = 30;  // per user, answers from the cache not counted
inline constexpr int kFetchesInFlight = 2;    // over the server
inline constexpr std::size_t kCacheEntries = 2000;
inline constexpr std::chrono::minutes kCacheFor{30};     // a preview
inline constexpr std::chrono::minutes kCacheMissFor{5};  // a page without one

void register_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::link_preview
