#pragma once
// multipart/form-data read as it arrives: file parts go straight to files of their own in a
// folder on disk, the other fields stay in memory within a small limit. Nothing holds the
// whole body. A body that turns out malformed or over the limits is refused as a whole and
// its files are removed at once; files that are not kept are removed with the form.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvor::http {

/// The boundary of a "multipart/form-data; boundary=…" content type (1–70 characters);
/// nullopt for any other type.
std::optional<std::string> multipart_boundary(std::string_view content_type);

/// The value of `key=` in a header's parameters ("form-data; name=\"x\"; filename=\"y\""),
/// quoted or not; nullopt when absent or when a quoted value never ends.
std::optional<std::string> header_parameter(std::string_view header, std::string_view key);

/// Header text helpers shared by the form readers: ASCII lower case, and the text without
/// leading and trailing spaces and tabs.
std::string ascii_lower(std::string_view text);
std::string_view trim_blanks(std::string_view text);

/// A file on disk owned by this object: removed when it is destroyed, unless kept.
class SpooledFile {
 public:
  explicit SpooledFile(std::filesystem::path path) : path_(std::move(path)) {}
  SpooledFile(SpooledFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SpooledFile& operator=(SpooledFile&& other) noexcept;
  SpooledFile(const SpooledFile&) = delete;
  SpooledFile& operator=(const SpooledFile&) = delete;
  ~SpooledFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// Renames the file to `to` (on the same file system) and stops owning it; throws
  /// std::filesystem::filesystem_error when the rename fails (the file is still owned).
  void keep_as(const std::filesystem::path& to);

 private:
  std::filesystem::path path_;  // empty once kept or moved from
};

struct FormPart {
  std::string name;                     // the form field
  std::optional<std::string> filename;  // set for files, as sent (callers clean it)
  std::string content_type;             // lower-case, without parameters; "" when absent
  std::string value;                    // a field's value; empty for a file
  std::optional<SpooledFile> file;      // a file's bytes on disk
  std::uint64_t size = 0;               // bytes of the value or of the file
};

struct FormLimits {
  std::size_t max_parts = 64;
  std::size_t max_header_bytes = 8192;        // the header block of one part
  std::size_t max_field_bytes = 1024 * 1024;  // all fields that are not files, together
};

class MultipartSpool {
 public:
  /// Files are written to `folder` (which must exist) as "<random uuid>.part".
  MultipartSpool(std::string boundary, std::filesystem::path folder, FormLimits limits = {});
  MultipartSpool(const MultipartSpool&) = delete;
  MultipartSpool& operator=(const MultipartSpool&) = delete;

  /// Takes the next bytes of the body. Once the body is malformed, over the limits or a file
  /// cannot be written, the form is failed: its files are gone and later bytes are ignored.
  void feed(std::string_view bytes);
  /// Ends the body: the form is failed unless its closing boundary was read.
  void finish();

  /// Whether every byte so far was a well-formed form within the limits.
  [[nodiscard]] bool ok() const { return state_ != State::failed; }
  /// The parts read, in order; a complete form once finish() left it ok.
  [[nodiscard]] std::vector<FormPart>& parts() { return parts_; }

 private:
  enum class State { opening, after_boundary, headers, data, closed, failed };
  void fail();
  bool start_part(std::string_view headers);
  bool write(std::string_view bytes);
  bool end_part();

  std::string opening_;    // "--boundary"
  std::string delimiter_;  // "\r\n--boundary"
  std::filesystem::path folder_;
  FormLimits limits_;
  State state_ = State::opening;
  std::string pending_;  // bytes not yet placed: at most a part header or a delimiter's length
  std::vector<FormPart> parts_;
  std::ofstream out_;  // the file part being written
  std::size_t field_bytes_ = 0;
};

}  // namespace kvor::http
