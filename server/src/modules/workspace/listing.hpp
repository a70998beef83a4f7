#pragma once
// Listing and searching what a caller may see across an enterprise: the visible
// environments, and accent- and case-insensitive matching. Search texts never become SQL:
// rows are matched in C++ on folded text, so %, _ and every other character are literal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/workspace/access.hpp"

namespace kvor::workspace {

/// The live environments of the enterprise the user may see, each with the user's access,
/// ordered by name. role is the user's enterprise role. With a search text only those whose
/// name contains it (case and accents ignored).
std::vector<Access> visible_environments(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id,
                                         const std::string& role, const std::optional<std::string>& search = {});

/// Lower case, with the accents of Latin letters taken off ("Ação" → "acao").
std::string fold(std::string_view text);
/// Whether the text, folded, contains the already folded needle (a plain substring: no
/// character of the needle is special).
bool contains_folded(std::string_view text, std::string_view folded_needle);

/// Whether an enterprise role arranges the shared tree (folders, environments): owners,
/// admins and managers.
inline bool arranges_tree(std::string_view role) {
  return role == "owner" || role == "admin" || role == "manager";
}

}  // namespace kvor::workspace
