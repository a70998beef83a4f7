#pragma once
// Serves the built web client from a folder, with the single-page fallback to index.html.
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/web_policy.hpp"
#include "http/types.hpp"

namespace kvor::http {

/// The content type for a file name, by extension.
std::string_view content_type_for(std::string_view file_name);

class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);
  /// Answers GET/HEAD for a raw request path: the file itself, else index.html.
  /// Paths that try to leave the root are refused with 404.
  [[nodiscard]] Response serve(const Request& req, std::string_view raw_path) const;
  /// The security headers every answer carries (the page's policy, no framing). Set once,
  /// before the server starts answering.
  void set_page_headers(std::vector<web::Header> headers) { page_headers_ = std::move(headers); }

 private:
  [[nodiscard]] std::optional<std::filesystem::path> resolve(std::string_view raw_path) const;
  std::filesystem::path root_;
  std::vector<web::Header> page_headers_;
};

}  // namespace kvor::http
