#pragma once
// What a link preview shows of a page, read from its HTML: the Open Graph and Twitter card
// tags first, then the <title>, the description meta tag and the declared icon. Texts are
// entity-decoded, their white space collapsed and their length capped; image and icon
// addresses are made absolute against the page and kept only when they are http(s).
#include <string>
#include <string_view>

#include "modules/link_preview/web_address.hpp"

namespace kvor::modules::link_preview {

struct PageMeta {
  std::string title;
  std::string description;
  std::string image;
  std::string favicon;
  std::string site_name;

  /// Nothing worth a card: neither a title nor a description nor an image.
  [[nodiscard]] bool empty() const { return title.empty() && description.empty() && image.empty(); }
};

inline constexpr std::size_t kMaxTitleBytes = 300;
inline constexpr std::size_t kMaxDescriptionBytes = 1000;
inline constexpr std::size_t kMaxSiteNameBytes = 100;

/// Reads the page in one pass (linear in its size, whatever its markup).
PageMeta read_page_meta(std::string_view html, const WebUrl& page);

}  // namespace kvor::modules::link_preview
