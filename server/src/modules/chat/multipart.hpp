#pragma once
// A bounded reader of multipart/form-data bodies: the parts are views into the body, found in
// one pass; a body with too many parts, an overlong part header or no closing boundary is
// refused as a whole.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvor::http {
struct FormPart;
}

namespace kvor::modules::chat {

struct Part {
  std::string name;                     // the form field
  std::optional<std::string> filename;  // set for files (as sent; callers clean it)
  std::string content_type;             // lower-case, without parameters; "" when absent
  std::string_view data;
};

/// The boundary of a "multipart/form-data; boundary=…" content type; nullopt otherwise.
std::optional<std::string> boundary_of(std::string_view content_type);

/// The parts, or nullopt when the body is not well-formed within the limits.
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary,
                                                 std::size_t max_parts = 64, std::size_t max_header_bytes = 8192);

/// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view text);
/// Code points in well-formed UTF-8.
std::size_t code_points(std::string_view text);

/// A file name safe to store and to send back in a header: the last path component, without
/// control characters or quotes, at most 200 bytes (cut at a character boundary); "arquivo"
/// when nothing is left.
std::string clean_file_name(std::string_view name);

/// A MIME type as "type/subtype" in lower case, or application/octet-stream when malformed.
std::string clean_type(std::string_view type);

/// The content type a stored file is served with, and whether it may show inline. Only media
/// types that browsers never run as documents are shown inline; everything else (HTML, SVG,
/// XML, scripts, PDF) is a download of opaque bytes.
std::pair<std::string, bool> served_type(const std::string& stored);

/// A Content-Disposition value naming the file: an ASCII fallback and the UTF-8 name.
std::string content_disposition(std::string_view name, bool show_inline);

/// Clears a spooled form's parts when it leaves scope, so the files a handler did not keep are
/// removed before the answer goes out, not when the form is freed.
class DropUnkeptParts {
 public:
  explicit DropUnkeptParts(std::vector<http::FormPart>& parts) : parts_(parts) {}
  ~DropUnkeptParts();
  DropUnkeptParts(const DropUnkeptParts&) = delete;
  DropUnkeptParts& operator=(const DropUnkeptParts&) = delete;

 private:
  std::vector<http::FormPart>& parts_;
};

}  // namespace kvor::modules::chat
