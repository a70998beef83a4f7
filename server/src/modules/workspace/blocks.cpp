/*
 * Validates a card's rich content before it is stored. The JSON list of blocks is walked with an
 * explicit stack rather than recursion. Each node is either a text leaf (has "text", scalar marks,
 * never directly in the list) or a typed block (known type, a children array, scalar or short
 * scalar-list fields, permitted addresses). Limits on node count, depth, field length and total
 * size come from BlockLimits, and the walk returns the message of the first violation it meets.
 * allowed_url is the address rule used for every link and image field.
 */
#include "modules/workspace/blocks.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace kvor::workspace {

namespace {

using http::Json;

// The 27 accepted block type names; matching is exact and case-sensitive, so "P" or "h7" is
// refused.
constexpr std::array<std::string_view, 27> kTypes{
    "p",  "h1", "h2",           "h3",         "h4",        "h5",     "h6",      "blockquote",  "ul",
    "ol", "li", "lic",          "code_block", "code_line", "hr",     "img",     "table",       "tr",
    "td", "th", "link-preview", "a",          "mention",   "toggle", "callout", "media_embed", "column"};

// Linear search over kTypes, which is enough for 27 entries.
bool known_type(std::string_view type) {
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

// Fields holding an address, by whether they show an image.
constexpr std::array<std::pair<std::string_view, bool>, 4> kUrlFields{
    {{"url", false}, {"image", true}, {"favicon", true}, {"href", false}}};

// Objects and arrays are not scalars, so a nested structure can only sit under "children", or as a
// block field holding a flat list of scalars.
bool scalar(const Json& value) {
  return value.is_null() || value.is_boolean() || value.is_number() || value.is_string();
}

// Copy lowered byte by byte; each char goes through unsigned char first because std::tolower is
// undefined for negative values other than EOF. It lets "HTTPS" and "MailTo" match their lowercase
// schemes.
std::string lower(std::string_view text) {
  std::string out{text};
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Cheap rejections come first: empty text, text over 2048 bytes, then any blank or control byte.
bool allowed_url(std::string_view url, bool image) {
  if (url.empty() || url.size() > 2048) return false;
  // No blanks or control characters anywhere: browsers drop them inside a scheme.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
  // The scheme is everything before the first colon; text with no colon (a relative path or bare
  // word) is refused.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const auto scheme = lower(url.substr(0, colon));
  if (scheme == "http" || scheme == "https") return url.substr(colon).starts_with("://") && url.size() > colon + 3;
  // Every other scheme is refused; mailto needs at least one character after the colon ("mailto:"
  // fails) and is never allowed where an image is shown.
  return !image && scheme == "mailto" && url.size() > colon + 1;
}

// Returns on the first problem found, so only one message reaches the caller even when the list
// has several faults.
std::optional<std::string> block_list_error(const Json& value, const BlockLimits& limits) {
  // A non-array is refused, but an empty array passes: the loop never runs and "[]" is far under
  // max_bytes.
  if (!value.is_array()) return "O conteúdo deve ser uma lista de blocos.";
  // node points into value and is only used while value lives; depth is 1 for list elements; top
  // marks direct list elements, where a text leaf is refused.
  struct Item {
    const Json* node;
    std::size_t depth;
    bool top;
  };
  std::vector<Item> stack;
  // Items are popped from the back, so the last block is checked first; which error is reported
  // for a list with several faults follows this order.
  for (const auto& block : value) stack.push_back({&block, 1, true});
  std::size_t nodes = 0;
  while (!stack.empty()) {
    const auto [node, depth, top] = stack.back();
    stack.pop_back();
    // Every popped node counts, leaves included, before its shape is checked: with max_nodes 20000
    // the 20001st node fails whatever it holds.
    if (++nodes > limits.max_nodes) return "O conteúdo tem blocos demais.";
    if (!node->is_object()) return "Cada bloco deve ser um objeto.";
    // The presence of "text" alone makes a node a leaf, so an object carrying both "text" and
    // "type" is judged as a leaf and refused by the next check.
    const bool leaf = node->contains("text");
    if (leaf) {
      if (top) return "Um texto solto não é um bloco.";
      if (node->contains("type") || node->contains("children")) return "Um texto não tem tipo nem filhos.";
      for (const auto& [key, field] : node->items()) {
        // The loop also sees "text" itself, which must be scalar here and a string below. Only the
        // marks are held to max_field; the text is bounded only by max_bytes.
        if (key.size() > 64 || !scalar(field)) return "Marca de texto inválida.";
        if (key != "text" && field.is_string() && field.get_ref<const std::string&>().size() > limits.max_field)
          return "Marca de texto longa demais.";
      }
      if (!(*node)["text"].is_string()) return "O texto deve ser uma cadeia.";
      continue;
    }
    // "type" must be present, a string, and one of kTypes.
    const auto type = node->find("type");
    if (type == node->end() || !type->is_string() || !known_type(type->get_ref<const std::string&>()))
      return "Tipo de bloco desconhecido.";
    const auto children = node->find("children");
    // "children" is required even for blocks with nothing inside, e.g. an "hr" needs "children":
    // [].
    if (children == node->end() || !children->is_array()) return "Um bloco deve ter a lista children.";
    // Depth is checked only on blocks. With max_depth 12 a block at depth 12 passes and its child
    // block at 13 fails, while a text leaf at 13 is never depth-checked.
    if (depth > limits.max_depth) return "Blocos aninhados demais.";
    // This loop covers every key but "children", including "type" and the address fields, which
    // are also held to the length and scalar rules.
    for (const auto& [key, field] : node->items()) {
      if (key == "children") continue;
      if (key.size() > 64) return "Campo de bloco inválido.";
      if (field.is_string() && field.get_ref<const std::string&>().size() > limits.max_field)
        return "Campo de bloco longo demais.";
      if (field.is_array()) {
        // e.g. a table's column sizes: a short list of plain values
        if (field.size() > 256 || !std::all_of(field.begin(), field.end(), scalar)) return "Campo de bloco inválido.";
        continue;
      }
      if (!scalar(field)) return "Campo de bloco inválido.";
    }
    // Each address field is checked by name on every block, whatever its type.
    for (const auto& [name, image] : kUrlFields) {
      const auto url = node->find(name);
      // Absent and null addresses are skipped, but an empty string is not, and allowed_url refuses
      // it.
      if (url == node->end() || url->is_null()) continue;
      // Inside an "img" block, "url" and "href" count as image addresses too, so mailto is refused
      // there.
      const bool shows_image = image || *type == "img";
      if (!url->is_string() || !allowed_url(url->get_ref<const std::string&>(), shows_image))
        return "Endereço não permitido.";
    }
    // Children go onto the stack one level deeper and never as top items, so they are checked on
    // later iterations.
    for (const auto& child : *children) stack.push_back({&child, depth + 1, false});
  }
  // Size is measured last, on the compact serialization of the whole list. card_details stores the
  // same dump() text, so max_bytes bounds what is written.
  if (value.dump().size() > limits.max_bytes) return "O conteúdo é grande demais.";
  return std::nullopt;
}

}  // namespace kvor::workspace
