/*
 * Parses the web view's environment settings one name at a time, so a bad value leaves only its
 * own field at the default and adds one line to `problems`. fraction and whole accept a number
 * only when from_chars consumes the whole text and the value lies in range; read_pressure applies
 * them to one prefix's limit, thresholds and poll interval. compositing_on and
 * hardware_gl_available then decide GL compositing from the policy and the machine.
 */
#include "platform/gtk/webview_settings.hpp"

#include <charconv>
#include <system_error>

namespace kvor::shell::gtk {

namespace {

std::optional<double> fraction(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The negated test also rejects NaN, and the interval is open, so 0 and 1 themselves fail, e.g.
  // "0" for _STRICT is reported.
  if (error != std::errc{} || end != text.data() + text.size() || !(value > 0 && value < 1)) return std::nullopt;
  return value;
}

std::optional<unsigned> whole(const std::string& text, unsigned low, unsigned high) {
  unsigned value = 0;
  // from_chars for an unsigned type takes no minus sign and reports out of range for too many
  // digits, so "-1" and "99999999999" both fail here.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

void read_pressure(const Environment& env, std::string_view prefix, MemoryPressure& out,
                   std::vector<std::string>& problems) {
  const std::string p{prefix};
  if (auto text = env(p + "_LIMIT_MB")) {
    // The upper bound 1u << 20 is 1048576 MiB.
    if (auto v = whole(*text, 16, 1u << 20))
      out.limit_mib = *v;
    else
      problems.push_back(p + "_LIMIT_MB: a whole number of MiB from 16 is expected, not `" + *text + "`");
  }
  // Each pair binds a suffix to the optional it fills, so both thresholds share one
  // parse-and-report path.
  for (auto [suffix, slot] : {std::pair{"_CONSERVATIVE", &out.conservative}, std::pair{"_STRICT", &out.strict}}) {
    if (auto text = env(p + suffix)) {
      if (auto v = fraction(*text))
        *slot = *v;
      else
        problems.push_back(p + suffix + ": a fraction between 0 and 1 is expected, not `" + *text + "`");
    }
  }
  // Checked only when both parsed; a crossed pair such as 0.6 and 0.5 drops both and adds one
  // problem.
  if (out.conservative && out.strict && *out.conservative >= *out.strict) {
    problems.push_back(p + "_CONSERVATIVE must be below " + p + "_STRICT; both left at WebKit's defaults");
    out.conservative.reset();
    out.strict.reset();
  }
  if (auto text = env(p + "_POLL_S")) {
    if (auto v = whole(*text, 1, 3600))
      out.poll_seconds = *v;
    else
      problems.push_back(p + "_POLL_S: a whole number of seconds from 1 to 3600 is expected, not `" + *text + "`");
  }
}

}  // namespace

WebViewSettings webview_settings_from(const Environment& env, std::vector<std::string>& problems) {
  WebViewSettings s;
  if (auto text = env("KVOR_WEBVIEW_COMPOSITING")) {
    if (*text == "auto")
      s.compositing = Compositing::Auto;
    else if (*text == "always")
      s.compositing = Compositing::Always;
    else if (*text == "never")
      s.compositing = Compositing::Never;
    else
      problems.push_back("KVOR_WEBVIEW_COMPOSITING: auto, always or never is expected, not `" + *text + "`");
  }
  if (auto text = env("KVOR_WEBVIEW_PAGE_CACHE")) {
    if (*text == "0" || *text == "1")
      s.page_cache = *text == "1";
    else
      problems.push_back("KVOR_WEBVIEW_PAGE_CACHE: 0 or 1 is expected, not `" + *text + "`");
  }
  if (auto text = env("KVOR_WEBVIEW_CACHE_MODEL")) {
    if (*text == "viewer")
      s.cache_model = CacheModel::Viewer;
    else if (*text == "browser")
      s.cache_model = CacheModel::Browser;
    else if (*text == "web")
      s.cache_model = CacheModel::Web;
    else
      problems.push_back("KVOR_WEBVIEW_CACHE_MODEL: viewer, browser or web is expected, not `" + *text + "`");
  }
  read_pressure(env, "KVOR_WEBVIEW_MEMORY", s.web, problems);
  read_pressure(env, "KVOR_NETWORK_MEMORY", s.network, problems);
  return s;
}

bool compositing_on(Compositing policy, bool hardware_gl) {
  switch (policy) {
    case Compositing::Always:
      return true;
    case Compositing::Never:
      return false;
    case Compositing::Auto:
      break;
  }
  return hardware_gl;
}

bool hardware_gl_available(const Environment& env, const std::filesystem::path& dri) {
  // An empty value or "0" does not force software rendering; any other value does.
  if (auto forced = env("LIBGL_ALWAYS_SOFTWARE"); forced && !forced->empty() && *forced != "0") return false;
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop with false; only a name starting with
  // renderD counts, so card0 alone does not.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

}  // namespace kvor::shell::gtk
