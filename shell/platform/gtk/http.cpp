#include "platform/gtk/http.hpp"

#include <libsoup/soup.h>

#include "platform/gtk/glib_ptr.hpp"

namespace kvor::shell::gtk {

namespace {

constexpr gsize kChunk = 64 * 1024;

// One streamed download in flight; owns itself until `done` is called.
struct Transfer {
  Download download;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  std::string body;

  void finish(HttpReply reply) {
    auto done = std::move(download.done);
    delete this;
    done(std::move(reply));
  }
  int status() const { return static_cast<int>(soup_message_get_status(message.get())); }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* t = static_cast<Transfer*>(data);
    GError* raw = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw);
    GErrorPtr error(raw);
    if (!bytes) return t->finish({t->status(), {}, error ? error->message : "read failed"});
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
      g_bytes_unref(bytes);
      return t->finish({t->status(), std::move(t->body), {}});
    }
    t->body.append(chunk, size);
    g_bytes_unref(bytes);
    t->download.chunk(size);
    g_input_stream_read_bytes_async(t->stream.get(), kChunk, G_PRIORITY_DEFAULT, nullptr, on_read, t);
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* t = static_cast<Transfer*>(data);
    GError* raw = nullptr;
    t->stream.reset(soup_session_send_finish(SOUP_SESSION(source), result, &raw));
    GErrorPtr error(raw);
    if (!t->stream) return t->finish({0, {}, error ? error->message : "no answer"});
    if (t->status() < 200 || t->status() > 299) return t->finish({t->status(), {}, {}});
    const goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(t->message.get()));
    t->download.started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
    g_input_stream_read_bytes_async(t->stream.get(), kChunk, G_PRIORITY_DEFAULT, nullptr, on_read, t);
  }
};

SoupMessage* make_message(const std::string& url, const Headers& headers) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  if (!message) return nullptr;
  SoupMessageHeaders* out = soup_message_get_request_headers(message);
  for (const auto& [name, value] : headers) soup_message_headers_replace(out, name.c_str(), value.c_str());
  return message;
}

}  // namespace

struct Http::Impl {
  GObjectPtr<SoupSession> session;
};

Http::Http(const std::string& user_agent) : impl_(std::make_unique<Impl>()) {
  impl_->session.reset(soup_session_new_with_options("user-agent", user_agent.c_str(), "timeout", 60u, nullptr));
}

Http::~Http() {
  if (impl_->session) soup_session_abort(impl_->session.get());
}

void Http::get(const std::string& url, const Headers& headers, std::function<void(HttpReply)> done) {
  SoupMessage* message = make_message(url, headers);
  if (!message) return done({0, {}, "not a valid address: " + url});
  struct Call {
    std::function<void(HttpReply)> done;
    GObjectPtr<SoupMessage> message;
  };
  auto* call = new Call{std::move(done), GObjectPtr<SoupMessage>(message)};
  soup_session_send_and_read_async(
      impl_->session.get(), message, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> c(static_cast<Call*>(data));
        GError* raw = nullptr;
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw);
        GErrorPtr error(raw);
        HttpReply reply{bytes ? static_cast<int>(soup_message_get_status(c->message.get())) : 0, {}, {}};
        if (bytes) {
          gsize size = 0;
          const auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
          reply.body.assign(p ? p : "", size);
          g_bytes_unref(bytes);
        } else {
          reply.error = error ? error->message : "no answer";
        }
        c->done(std::move(reply));
      },
      call);
}

void Http::download(const std::string& url, const Headers& headers, Download download) {
  SoupMessage* message = make_message(url, headers);
  if (!message) return download.done({0, {}, "not a valid address: " + url});
  auto* t = new Transfer{std::move(download), GObjectPtr<SoupMessage>(message), {}, {}};
  soup_session_send_async(impl_->session.get(), message, G_PRIORITY_DEFAULT, nullptr, Transfer::on_sent, t);
}

}  // namespace kvor::shell::gtk
