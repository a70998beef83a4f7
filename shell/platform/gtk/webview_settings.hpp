#pragma once
// How the web view spends memory: the settings this port gives WebKitGTK, read once at
// start from the environment so that a user (or the memory benchmark) can change them
// without a rebuild. Plain C++: the port applies them to the web context and the view.
//
//   KVOR_WEBVIEW_COMPOSITING        auto | always | never. Accelerated compositing renders
//                                   the page through GL; with only a software GL (llvmpipe:
//                                   no render node in /dev/dri) it costs the web process tens
//                                   of MiB and gains nothing, so "auto" turns it off there.
//   KVOR_WEBVIEW_PAGE_CACHE         0 | 1. The back/forward cache keeps left pages alive; the
//                                   app is one page that never navigates away, so it is off.
//   KVOR_WEBVIEW_MEMORY_LIMIT_MB    the web process's memory limit for WebKit's memory
//                                   pressure handler (unset: WebKit's own default), with
//   KVOR_WEBVIEW_MEMORY_CONSERVATIVE / _STRICT  the fractions of it (0–1, conservative below
//                                   strict) where it starts releasing memory, and
//   KVOR_WEBVIEW_MEMORY_POLL_S      how often it looks (seconds).
//   KVOR_NETWORK_MEMORY_LIMIT_MB    the same limit for the network process.
//   KVOR_WEBVIEW_CACHE_MODEL        viewer | browser | web: WebKit's cache model (the
//                                   in-memory caches' sizes).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvor::shell::gtk {

enum class Compositing { Auto, Always, Never };
enum class CacheModel { Viewer, Browser, Web };

struct MemoryPressure {
  unsigned limit_mib = 0;  // 0: WebKit's defaults, nothing is set
  std::optional<double> conservative, strict, poll_seconds;
};

struct WebViewSettings {
  Compositing compositing = Compositing::Auto;
  bool page_cache = false;
  CacheModel cache_model = CacheModel::Viewer;
  MemoryPressure web, network;
};

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

/// The settings the environment asks for; a value that is not understood is left at its
/// default and named in `problems`.
WebViewSettings webview_settings_from(const Environment& env, std::vector<std::string>& problems);

/// Whether the page is composited through GL: always/never as asked; "auto" only where a
/// GPU renders (`hardware_gl`).
bool compositing_on(Compositing policy, bool hardware_gl);

/// Whether GL would run on a GPU here: a DRM render node exists under `dri` and software
/// rendering is not forced (LIBGL_ALWAYS_SOFTWARE).
bool hardware_gl_available(const Environment& env, const std::filesystem::path& dri = "/dev/dri");

}  // namespace kvor::shell::gtk
