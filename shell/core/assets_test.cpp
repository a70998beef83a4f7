/*
 * Builds real zlib-packed entries and checks how request paths resolve, including encoded, dotted
 * and malformed ones, which must land on "index.html". It also checks that damaged data fails to
 * inflate and that an empty table resolves to null.
 */
#include "core/assets.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace kvor::shell {
namespace {

struct Packed {
  std::vector<Bytef> bytes;
  AssetEntry entry;
};

// Compresses text into a buffer sized by compressBound, then shrinks it to the length actually
// written. The entry points into that buffer, so the Packed must outlive its entry.
Packed pack(std::string_view path, std::string_view text) {
  Packed p;
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  p.bytes.resize(size);
  compress(p.bytes.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
  p.bytes.resize(size);
  p.entry = {path, "text/plain", p.bytes.data(), static_cast<std::uint32_t>(size),
             static_cast<std::uint32_t>(text.size())};
  return p;
}

TEST(Assets, ResolvesWithFallbacksAndNeverLeavesTheTable) {
  std::vector<Packed> files;
  // Each file's contents are its own path, which is enough for lookups.
  for (auto path : {"index.html", "about.html", "docs/index.html", "assets/app.js", "a b.txt"})
    files.push_back(pack(path, path));
  std::vector<AssetEntry> table;
  for (auto& f : files) table.push_back(f.entry);

  struct Case {
    std::string_view request;
    std::string_view served;
  };
  // For example, "/docs" misses "docs" and "docs.html", then hits "docs/index.html". "%00" decodes
  // to a NUL, which rejects the path.
  for (const auto& c : std::vector<Case>{
           {"/", "index.html"},
           {"/assets/app.js", "assets/app.js"},
           {"/assets/app.js?v=2#top", "assets/app.js"},
           {"/about", "about.html"},
           {"/docs", "docs/index.html"},
           {"/docs/", "docs/index.html"},
           {"/c/5/e/7/k", "index.html"},
           {"/a%20b.txt", "a b.txt"},
           {"//assets//./app.js", "assets/app.js"},
           {"/../../etc/passwd", "index.html"},
           {"/assets/%2e%2e/%2e%2e/etc/passwd", "index.html"},
           {"/assets%2fapp.js", "assets/app.js"},
           {"/%zz", "index.html"},
           {"/assets/app.js%00.html", "index.html"},
       }) {
    const AssetEntry* hit = resolve_asset(table, c.request);
    ASSERT_NE(hit, nullptr) << c.request;
    EXPECT_EQ(hit->path, c.served) << c.request;
  }
}

TEST(Assets, InflatesAndRejectsDamagedData) {
  auto file = pack("x.txt", "hello, hello, hello");
  EXPECT_EQ(inflate_asset(file.entry), "hello, hello, hello");
  // Flipping a middle byte and raising the declared size means either a zlib error or the length
  // check makes inflate_asset give nullopt.
  file.bytes[file.bytes.size() / 2] ^= 0xff;
  file.entry.size += 1;
  EXPECT_EQ(inflate_asset(file.entry), std::nullopt);
}

TEST(Assets, TableWithoutIndexResolvesToNothing) {
  EXPECT_EQ(resolve_asset({}, "/"), nullptr);
}

}  // namespace
}  // namespace kvor::shell
