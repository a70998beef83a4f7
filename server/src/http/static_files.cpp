/*
 * Maps file extensions to content types and serves the files of one root folder. resolve
 * percent-decodes a request path, refuses dot segments and backslashes, and answers only regular
 * files under the root. serve takes resolve's answer or, for anything unresolved outside /assets/,
 * falls back to index.html. It reads the whole file into memory and picks long-lived or
 * revalidated caching by whether a real /assets/ file was found. It then adds the configured page
 * headers to every successful answer.
 */
#include "http/static_files.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "http/router.hpp"

namespace kvor::http {

std::string_view content_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  }};
  // rfind takes the last dot, so "app.min.js" looks up ".js"; the comparison is case-sensitive, so
  // ".PNG" and names without any dot fall through to application/octet-stream.
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot);
    for (auto [known, type] : kTypes)
      if (known == ext) return type;
  }
  return "application/octet-stream";
}

StaticFiles::StaticFiles(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::filesystem::path> StaticFiles::resolve(std::string_view raw_path) const {
  auto decoded = percent_decode(raw_path);
  if (!decoded) return std::nullopt;
  std::filesystem::path relative;
  for (auto segment : split_path(*decoded)) {
    // Each segment is checked on its own after decoding, so an encoded "%2e%2e" is refused like
    // "..". Refusing backslashes too keeps the joined path from stepping out of root_ on any
    // platform.
    if (segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos) return std::nullopt;
    relative /= std::string{segment};
  }
  auto file = root_ / relative;
  std::error_code ec;
  // An empty relative path (the request "/") resolves to nothing, so serve answers it with
  // index.html. The error_code overload makes a stat failure read as "not a regular file" instead
  // of throwing; directories are refused the same way.
  if (relative.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

Response StaticFiles::serve(const Request& req, std::string_view raw_path) const {
  auto file = resolve(raw_path);
  bool fallback = !file;
  if (fallback) {
    // A missing asset under /assets is a real 404, not the page: a stale chunk must fail loudly.
    if (raw_path.rfind("/assets/", 0) == 0) return error_response(req, Status::not_found, "Not found");
    file = root_ / "index.html";
  }
  std::ifstream in(*file, std::ios::binary);
  // Also reached when the fallback index.html itself cannot be opened, so a root without one
  // answers 404 for every page.
  if (!in) return error_response(req, Status::not_found, "Not found");
  std::ostringstream content;
  content << in.rdbuf();

  Response res{Status::ok, req.version()};
  res.set(bhttp::field::content_type, content_type_for(file->filename().string()));
  bool hashed = !fallback && raw_path.rfind("/assets/", 0) == 0;
  res.set(bhttp::field::cache_control, hashed ? "public, max-age=31536000, immutable" : "no-cache");
  res.set("X-Content-Type-Options", "nosniff");
  for (const auto& header : page_headers_) res.set(header.name, header.value);
  res.keep_alive(req.keep_alive());
  // For HEAD, content is left unmoved so its byte count can still be read below; GET moves the
  // buffer into the body.
  res.body() = req.method() == Verb::head ? std::string{} : std::move(content).str();
  res.prepare_payload();
  // prepare_payload set Content-Length to 0 for the empty HEAD body, so it is overwritten with the
  // file's real size taken from the stream's write position.
  if (req.method() == Verb::head) res.content_length(static_cast<std::uint64_t>(content.tellp()));
  return res;
}

}  // namespace kvor::http
