/*
 * Parses a multipart/form-data body as it arrives: feed() appends each chunk to pending_ and walks
 * a state machine (opening, after_boundary, headers, data, then closed or failed), consuming only
 * the bytes it can place and keeping the rest for the next call. start_part() turns one header
 * block into a FormPart and, for a file part, opens out_ on a new randomly named file in the
 * folder. write() sends data to that file or to the part's in-memory value, and end_part() closes
 * the file. fail() drops all parts, whose SpooledFile destructors remove the files. The
 * header-parameter helpers also pick the boundary out of a Content-Type.
 */
#include "http/multipart_spool.hpp"

#include <algorithm>
#include <cctype>

#include "crypto/crypto.hpp"

namespace kvor::http {

namespace fs = std::filesystem;

std::string ascii_lower(std::string_view text) {
  std::string out{text};
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Looks only at text after each ';', so the leading type never counts. The key matches
// case-insensitively only when passed in lower case and must be followed directly by '='. For
// instance, key "name" finds a"b in `form-data; filename=x; name="a\"b"`, because "filename" does
// not start with "name".
std::optional<std::string> header_parameter(std::string_view header, std::string_view key) {
  std::size_t at = 0;
  while ((at = header.find(';', at)) != std::string_view::npos) {
    ++at;
    auto rest = trim_blanks(header.substr(at));
    // The size test also keeps rest[key.size()] inside the view.
    if (rest.size() <= key.size() || ascii_lower(rest.substr(0, key.size())) != key || rest[key.size()] != '=')
      continue;
    rest.remove_prefix(key.size() + 1);
    if (!rest.empty() && rest.front() == '"') {
      std::string value;
      for (std::size_t i = 1; i < rest.size(); ++i) {
        // A backslash takes the next character as it stands, so \" puts a quote into the value.
        if (rest[i] == '\\' && i + 1 < rest.size()) {
          value += rest[++i];
        } else if (rest[i] == '"') {
          return value;
        } else {
          value += rest[i];
        }
      }
      // An opening quote without a closing one gives nullopt rather than the partial text.
      return std::nullopt;
    }
    // An unquoted value runs up to the next ';', with its blanks trimmed.
    return std::string{trim_blanks(rest.substr(0, rest.find(';')))};
  }
  return std::nullopt;
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const auto type = ascii_lower(trim_blanks(content_type.substr(0, content_type.find(';'))));
  if (type != "multipart/form-data") return std::nullopt;
  auto value = header_parameter(content_type, "boundary");
  if (!value || value->empty() || value->size() > 70) return std::nullopt;
  return value;
}

// The file this object owned is removed before it takes the other's path; the other is left empty,
// so its destructor removes nothing.
SpooledFile& SpooledFile::operator=(SpooledFile&& other) noexcept {
  if (this != &other) {
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

SpooledFile::~SpooledFile() {
  std::error_code ec;
  // Removal errors go into ec, so destruction never throws.
  if (!path_.empty()) fs::remove(path_, ec);
}

void SpooledFile::keep_as(const fs::path& to) {
  // If rename throws, path_ is not cleared: the file stays owned and is still removed with this
  // object.
  fs::rename(path_, to);
  path_.clear();
}

MultipartSpool::MultipartSpool(std::string boundary, fs::path folder, FormLimits limits)
    : opening_("--" + boundary), delimiter_("\r\n--" + boundary), folder_(std::move(folder)), limits_(limits) {}

void MultipartSpool::fail() {
  state_ = State::failed;
  out_.close();
  parts_.clear();  // removes the files written so far
  pending_.clear();
  // A failed form takes no more input, so the buffer's memory is released as well.
  pending_.shrink_to_fit();
}

void MultipartSpool::feed(std::string_view bytes) {
  if (state_ == State::failed || state_ == State::closed) return;  // an epilogue is ignored
  pending_.append(bytes);
  std::size_t used = 0;  // bytes of pending_ placed
  // pending_ is not changed inside the loop, so this view stays valid until the erase that follows
  // it.
  const std::string_view in{pending_};
  while (state_ != State::failed && state_ != State::closed) {
    const auto rest = in.substr(used);
    if (state_ == State::opening) {
      // Each break leaves the unplaced bytes in pending_, where they are examined again together
      // with the next chunk.
      if (rest.size() < opening_.size()) break;
      if (rest.substr(0, opening_.size()) != opening_) return fail();
      used += opening_.size();
      state_ = State::after_boundary;
    } else if (state_ == State::after_boundary) {
      if (rest.size() < 2) break;
      if (rest.substr(0, 2) == "--") {
        // used is not advanced past "--" because the clear below drops pending_ anyway, and later
        // feeds return at once.
        state_ = State::closed;
      } else if (rest.substr(0, 2) == "\r\n") {
        used += 2;
        state_ = State::headers;
      } else {
        return fail();
      }
    } else if (state_ == State::headers) {
      const auto end = rest.find("\r\n\r\n");
      if (end == std::string_view::npos) {
        // Without a terminator, a block fails only once it can no longer fit: with a limit of 64,
        // up to 67 bytes may still be a 64-byte block whose "\r\n\r\n" is missing its last byte,
        // so the form waits there and fails at 68.
        if (rest.size() > limits_.max_header_bytes + 3) return fail();
        break;
      }
      if (end > limits_.max_header_bytes || !start_part(rest.substr(0, end))) return fail();
      // The extra 4 skip the blank line that ends the header block.
      used += end + 4;
      state_ = State::data;
    } else {  // data: everything up to the next delimiter belongs to the part
      const auto end = rest.find(delimiter_);
      if (end != std::string_view::npos) {
        if (!write(rest.substr(0, end)) || !end_part()) return fail();
        // after_boundary then looks for "--" to close the form or CRLF to start the next part.
        used += end + delimiter_.size();
        state_ = State::after_boundary;
        continue;
      }
      // The last bytes may begin a delimiter that the next bytes complete.
      const auto safe = rest.size() >= delimiter_.size() ? rest.size() - (delimiter_.size() - 1) : 0;
      if (!write(rest.substr(0, safe))) return fail();
      used += safe;
      break;
    }
  }
  // fail() has already emptied pending_, so erasing used bytes from it would go out of range.
  if (state_ == State::failed) return;
  pending_.erase(0, used);
  if (state_ == State::closed) pending_.clear();
}

void MultipartSpool::finish() {
  // A body that stops before its closing boundary fails, and its files are removed.
  if (state_ != State::closed && state_ != State::failed) fail();
}

bool MultipartSpool::start_part(std::string_view headers) {
  // Checked before the new part is added, so max_parts parts fit and the next one is refused.
  if (parts_.size() >= limits_.max_parts) return false;
  FormPart part;
  bool disposition = false;
  while (!headers.empty()) {
    const auto line_end = headers.find("\r\n");
    const auto line = headers.substr(0, line_end);
    // The last line has no CRLF of its own, because the block was cut just before "\r\n\r\n".
    headers = line_end == std::string_view::npos ? std::string_view{} : headers.substr(line_end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const auto key = ascii_lower(trim_blanks(line.substr(0, colon)));
    const auto value = trim_blanks(line.substr(colon + 1));
    if (key == "content-disposition") {
      if (ascii_lower(trim_blanks(value.substr(0, value.find(';')))) != "form-data") return false;
      auto name = header_parameter(value, "name");
      if (!name) return false;
      part.name = std::move(*name);
      // The presence of filename alone sends the part to disk, even as filename="" (an empty but
      // set value).
      part.filename = header_parameter(value, "filename");
      disposition = true;
    } else if (key == "content-type") {
      part.content_type = ascii_lower(trim_blanks(value.substr(0, value.find(';'))));
    }
  }
  if (!disposition) return false;
  if (part.filename) {
    // The file is owned by its part before it is opened, so that any failure removes it.
    part.file.emplace(folder_ / (crypto::uuid_v4() + ".part"));
    out_.open(part.file->path(), std::ios::binary | std::ios::trunc);
    if (!out_) {
      // The part is kept even though opening failed, so that fail() still removes whatever file
      // was created.
      parts_.push_back(std::move(part));
      return false;
    }
  }
  parts_.push_back(std::move(part));
  return true;
}

bool MultipartSpool::write(std::string_view bytes) {
  if (bytes.empty()) return true;
  auto& part = parts_.back();
  // size counts every accepted byte, whether it went to a file or to a field.
  part.size += bytes.size();
  if (part.file) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out_);
  }
  // field_bytes_ is the total over all non-file fields of the form, not the size of one field.
  field_bytes_ += bytes.size();
  if (field_bytes_ > limits_.max_field_bytes) return false;
  part.value.append(bytes);
  return true;
}

bool MultipartSpool::end_part() {
  // Field parts have no file to close.
  if (!parts_.back().file) return true;
  out_.close();
  // close() flushes, so a failed final write also fails the whole form.
  return !out_.fail();
}

}  // namespace kvor::http
