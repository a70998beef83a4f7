// The streaming form reader: the same parts whatever sizes the body arrives in, and nothing
// left on disk once a form is refused or dropped.
#include "http/multipart_spool.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/test_server.hpp"

namespace kvor::http {
namespace {

namespace fs = std::filesystem;

// Counts the folder's entries, which the tests use to show that no spooled file is left behind.
std::size_t files_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// Feeds the body in pieces of `step` bytes and ends it.
void feed_in_steps(MultipartSpool& form, std::string_view body, std::size_t step) {
  // The last piece may be shorter than step. finish() always runs, so a body without its closing
  // boundary fails.
  for (std::size_t at = 0; at < body.size(); at += step) form.feed(body.substr(at, step));
  form.finish();
}

// Boundary XyZ. The field value ends in "\r\n--X", a cut-off delimiter. The file data
// "\r\n--Xy\r\n--XY\r" holds near-delimiters, one differing only in case, followed by the real
// "\r\n--XyZ". The last part is an empty file, and the epilogue after "--XyZ--" is ignored.
const std::string kForm =
    "--XyZ\r\nContent-Disposition: form-data; name=\"content[text]\"\r\n\r\nolá\r\n--X\r\n"
    "--XyZ\r\nContent-Disposition: form-data; name=\"content[medias][]\"; filename=\"a.bin\"\r\n"
    "Content-Type: Application/Octet-Stream; x=y\r\n\r\n\r\n--Xy\r\n--XY\r\r\n"
    "--XyZ\r\nContent-Disposition: form-data; name=\"content[medias][]\"; filename=\"empty.txt\"\r\n\r\n"
    "\r\n--XyZ--\r\nepilogue";

TEST(MultipartSpool, ReadsTheSamePartsWhateverTheChunkSizes) {
  kvor::testing::TempDir dir, kept;
  // Small steps split every delimiter and header block at each possible place, and the last step
  // feeds the whole body at once.
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}, kForm.size()}) {
    MultipartSpool form("XyZ", dir.path());
    feed_in_steps(form, kForm, step);
    ASSERT_TRUE(form.ok()) << step;
    auto& parts = form.parts();
    ASSERT_EQ(parts.size(), 3u) << step;
    EXPECT_EQ(parts[0].name, "content[text]");
    // The held-back bytes of a possible delimiter that never completed end up in the value.
    EXPECT_EQ(parts[0].value, "olá\r\n--X");
    EXPECT_FALSE(parts[0].file);
    ASSERT_TRUE(parts[1].file);
    EXPECT_EQ(parts[1].filename, "a.bin");
    // "Application/Octet-Stream; x=y" is stored lower-cased and without its parameters.
    EXPECT_EQ(parts[1].content_type, "application/octet-stream");
    // Bytes that only look like the start of a delimiter belong to the file.
    EXPECT_EQ(contents(parts[1].file->path()), "\r\n--Xy\r\n--XY\r") << step;
    // 13 bytes: "\r\n--Xy" (6) + "\r\n--XY" (6) + "\r" (1).
    EXPECT_EQ(parts[1].size, 13u);
    ASSERT_TRUE(parts[2].file);
    EXPECT_EQ(parts[2].size, 0u);
    // Only the two file parts create files; the text field stays in memory.
    EXPECT_EQ(files_in(dir.path()), 2u);
    // Kept files leave the form's hands; the rest go with it.
    parts[1].file->keep_as(kept.path() / "kept");
  }
  // Each iteration's form removed its unkept file when it went out of scope, and the kept one was
  // renamed out of dir.
  EXPECT_EQ(files_in(dir.path()), 0u);
  EXPECT_EQ(contents(kept.path() / "kept"), "\r\n--Xy\r\n--XY\r");
}

TEST(MultipartSpool, RefusedFormsLeaveNoFileBehind) {
  kvor::testing::TempDir dir;
  // A full file-part header followed by 5000 data bytes and no delimiter, so a file is already
  // open on disk when the later fault arrives.
  const std::string file_part = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" +
                                std::string(5000, 'x');
  const std::string field = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n";
  struct Case {
    const char* what;
    std::string body;
    FormLimits limits;
  };
  FormLimits two_parts;
  two_parts.max_parts = 2;
  FormLimits small_fields;
  small_fields.max_field_bytes = 10;
  FormLimits short_headers;
  short_headers.max_header_bytes = 64;
  // "garbage after a boundary" puts "XX" where "--" or CRLF must follow. "too many parts" has
  // three parts against a limit of two. "fields too long" has 11 bytes against 10. The 100 header
  // bytes exceed 64 + 3 without a terminator.
  const std::vector<Case> cases{
      {"empty", "", {}},
      {"never closed", file_part, {}},
      {"wrong opening", "--c\r\n" + file_part, {}},
      {"garbage after a boundary", file_part + "\r\n--bXX", {}},
      {"header line without a colon", file_part + "\r\n--b\r\nNo-Colon\r\n\r\nx\r\n--b--", {}},
      {"part without a disposition", file_part + "\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--", {}},
      {"disposition not form-data", file_part + "\r\n--b\r\nContent-Disposition: inline; name=\"a\"\r\n\r\nx\r\n--b--", {}},
      {"too many parts", file_part + "\r\n" + field + "1\r\n" + field + "2\r\n--b--", two_parts},
      {"fields too long", file_part + "\r\n" + field + "12345678901\r\n--b--", small_fields},
      {"part header too long", file_part + "\r\n--b\r\n" + std::string(100, 'h'), short_headers},
  };
  for (const auto& c : cases) {
    // One byte at a time, pieces of 1000, and the whole body in one feed.
    for (std::size_t step : {std::size_t{1}, std::size_t{1000}, c.body.size() + 1}) {
      MultipartSpool form("b", dir.path(), c.limits);
      feed_in_steps(form, c.body, step);
      EXPECT_FALSE(form.ok()) << c.what;
      // A failed form keeps no parts, so no caller can reach a half-read one.
      EXPECT_TRUE(form.parts().empty()) << c.what;
      EXPECT_EQ(files_in(dir.path()), 0u) << c.what << " in steps of " << step;
    }
  }
  // A form dropped half-way (the connection closed) removes what it wrote.
  {
    // Destroyed without finish(): dropping its parts is what removes the open file.
    MultipartSpool form("b", dir.path());
    form.feed(file_part);
    EXPECT_EQ(files_in(dir.path()), 1u);
  }
  EXPECT_EQ(files_in(dir.path()), 0u);
  // The type compares case-insensitively, and a quoted boundary may hold a blank.
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data; boundary=\"a b\""), "a b");
  // 71 characters is one over the 70 allowed.
  EXPECT_FALSE(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'x')));
  EXPECT_FALSE(multipart_boundary("application/json; boundary=x"));
}

}  // namespace
}  // namespace kvor::http
