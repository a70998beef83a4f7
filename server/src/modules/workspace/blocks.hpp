#pragma once
// A card's rich content: a JSON list of blocks as the block editor keeps them. A block has a
// known "type", a "children" list (blocks or text leaves) and scalar fields of its own; a text
// leaf has "text" and scalar marks. Links and images may only point to http(s) (links also
// mailto); everything else is refused before it is stored, so that no reader meets a script
// address or an unbounded tree.
#include <optional>
#include <string>
#include <string_view>

#include "http/types.hpp"

namespace kvor::workspace {

struct BlockLimits {
  std::size_t max_bytes = 512 * 1024;  // the stored JSON text
  std::size_t max_depth = 12;          // blocks inside blocks
  std::size_t max_nodes = 20'000;      // blocks and text leaves together
  std::size_t max_field = 4096;        // any text field but a leaf's text
};

/// Whether an address may be stored in a link (http, https, mailto) or an image (http, https).
bool allowed_url(std::string_view url, bool image);

/// nullopt when the value is a valid block list, else the reason it is refused.
std::optional<std::string> block_list_error(const http::Json& value, const BlockLimits& limits = {});

}  // namespace kvor::workspace
