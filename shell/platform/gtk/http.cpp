/*
 * Performs a blocking GET through libsoup and streams the body to a sink in 64 KiB chunks, while
 * letting any thread cancel every running transfer. fetch registers a new GCancellable in the
 * mutex-guarded in_flight_ set before sending, and a scope guard removes it on every return path.
 * A reply with status 0 means no response arrived.
 */
#include "platform/gtk/http.hpp"

#include <libsoup/soup.h>

#include "platform/gtk/glib_ptr.hpp"

namespace kvor::shell::gtk {

namespace {
constexpr gsize kChunk = 64 * 1024;
}

HttpReply Http::fetch(const std::string& url, const Headers& headers, const HttpSink& sink) {
  GObjectPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
  if (!message) return {0, {}, "not a valid address: " + url};
  SoupMessageHeaders* out = soup_message_get_request_headers(message.get());
  // Replacing instead of appending leaves one value per header name.
  for (const auto& [name, value] : headers) soup_message_headers_replace(out, name.c_str(), value.c_str());

  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  {
    std::lock_guard lock(mutex_);
    in_flight_.insert(cancellable.get());
  }
  // The destructor runs on every return below, so cancel_all never reaches a finished transfer's
  // cancellable.
  struct Forget {
    Http& http;
    GCancellable* c;
    ~Forget() {
      std::lock_guard lock(http.mutex_);
      http.in_flight_.erase(c);
    }
  } forget{*this, cancellable.get()};

  GObjectPtr<SoupSession> session(
      soup_session_new_with_options("user-agent", user_agent_.c_str(), "timeout", 60u, nullptr));
  GError* raw = nullptr;
  GObjectPtr<GInputStream> stream(soup_session_send(session.get(), message.get(), cancellable.get(), &raw));
  GErrorPtr error(raw);
  if (!stream) return {0, {}, error ? error->message : "no answer"};
  const int status = static_cast<int>(soup_message_get_status(message.get()));
  // A non-2xx status returns without an error text, and the sink is never started.
  if (status < 200 || status > 299) return {status, {}, {}};
  const goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(message.get()));
  // An unknown length reaches the sink as 0.
  if (!sink.started(length > 0 ? static_cast<std::uint64_t>(length) : 0)) return {status, {}, "stopped"};
  std::string buffer(kChunk, '\0');
  for (;;) {
    raw = nullptr;
    const gssize n = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable.get(), &raw);
    GErrorPtr read_error(raw);
    if (n < 0) return {status, {}, read_error ? read_error->message : "read failed"};
    if (n == 0) break;
    if (!sink.chunk({buffer.data(), static_cast<std::size_t>(n)})) return {status, {}, "stopped"};
  }
  g_input_stream_close(stream.get(), nullptr, nullptr);
  return {status, {}, {}};
}

void Http::cancel_all() {
  std::lock_guard lock(mutex_);
  // Holding the lock keeps Forget from erasing entries mid-loop; each cancelled read then returns
  // n < 0.
  for (GCancellable* c : in_flight_) g_cancellable_cancel(c);
}

}  // namespace kvor::shell::gtk
