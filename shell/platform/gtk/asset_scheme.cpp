/*
 * Serves the embedded web client to WebKit under the app scheme, from memory. On each request the
 * path is resolved against the embedded asset table, and the asset is inflated. Its compressed
 * pages are then released, and the bytes are handed to the engine as a stream with its content
 * type, the page's security headers and a cache policy. A missing asset or one that fails to
 * inflate ends the request with an error instead. register_asset_scheme connects serve to a
 * context and marks the scheme secure and CORS-enabled.
 */
#include "platform/gtk/asset_scheme.hpp"

#include <memory>
#include <string>
#include <vector>

#include "common/web_policy.hpp"
#include "core/assets.hpp"
#include "platform/gtk/embedded.hpp"

namespace kvor::shell::gtk {

namespace {

// The page's security headers. Inside the shell the page loads no outside script.
const std::vector<web::Header>& page_headers() {
  // Built once, on first use, from a copy of the configured peers with outside scripts turned off;
  // later calls return the same vector.
  static const std::vector<web::Header> value = [] {
    auto peers = web::configured_peers();
    peers.outside_scripts = false;
    return web::page_headers(peers);
  }();
  return value;
}

void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(g_quark_from_static_string("kvor-app"), 404, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is treated as the root, "/".
  const AssetEntry* asset = resolve_asset(embedded::assets(), path ? path : "/");
  if (!asset) return fail(request, "no such asset");
  auto bytes = inflate_asset(*asset);
  if (!bytes) return fail(request, "damaged asset");
  // The inflated copy lives only until the engine has read it; the compressed pages are
  // not kept resident either.
  embedded::release_pages(*asset);

  // The string is moved to the heap, and the GBytes free function deletes it once the last
  // reference to the bytes goes.
  auto* owned = std::make_unique<std::string>(std::move(*bytes)).release();  // freed with the GBytes below
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  const std::string type{asset->content_type};
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  for (const auto& header : page_headers())
    soup_message_headers_append(headers, std::string{header.name}.c_str(), header.value.c_str());
  // A prefix test: "assets/app.js" gets the long-lived immutable policy, while "index.html" gets
  // no-cache and is revalidated on every load.
  const bool hashed = std::string_view{asset->path}.rfind("assets/", 0) == 0;
  soup_message_headers_append(headers, "Cache-Control", hashed ? "public, max-age=31536000, immutable" : "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's own references, after the response has been handed to the
  // request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace kvor::shell::gtk
