#include "modules/workspace/listing.hpp"

#include <array>

namespace kvor::workspace {

namespace {

struct Fold {
  const char* from;
  char to;
};
// Latin-1 letters with accents, both cases (SQLite's lower() leaves them alone).
constexpr std::array<Fold, 56> kFolds{
    {{"à", 'a'}, {"á", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"ä", 'a'}, {"å", 'a'}, {"À", 'a'}, {"Á", 'a'},
     {"Â", 'a'}, {"Ã", 'a'}, {"Ä", 'a'}, {"Å", 'a'}, {"è", 'e'}, {"é", 'e'}, {"ê", 'e'}, {"ë", 'e'},
     {"È", 'e'}, {"É", 'e'}, {"Ê", 'e'}, {"Ë", 'e'}, {"ì", 'i'}, {"í", 'i'}, {"î", 'i'}, {"ï", 'i'},
     {"Ì", 'i'}, {"Í", 'i'}, {"Î", 'i'}, {"Ï", 'i'}, {"ò", 'o'}, {"ó", 'o'}, {"ô", 'o'}, {"õ", 'o'},
     {"ö", 'o'}, {"Ò", 'o'}, {"Ó", 'o'}, {"Ô", 'o'}, {"Õ", 'o'}, {"Ö", 'o'}, {"ù", 'u'}, {"ú", 'u'},
     {"û", 'u'}, {"ü", 'u'}, {"Ù", 'u'}, {"Ú", 'u'}, {"Û", 'u'}, {"Ü", 'u'}, {"ç", 'c'}, {"Ç", 'c'},
     {"ñ", 'n'}, {"Ñ", 'n'}, {"ý", 'y'}, {"ÿ", 'y'}, {"Ý", 'y'}, {"ß", 's'}, {"æ", 'a'}, {"Æ", 'a'}}};

Level level_of(const db::Row& row, const std::string& role) {
  if (role == "owner" || role == "admin") return Level::owner;
  if (!row.is_null("role_environment")) return parse_level(row.text("role_environment")).value_or(Level::view);
  return row.text("privacy") == "public" ? Level::view : Level::none;
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC3 && i + 1 < text.size()) {
      bool mapped = false;
      for (const auto& f : kFolds)
        if (static_cast<unsigned char>(f.from[1]) == static_cast<unsigned char>(text[i + 1])) {
          out.push_back(f.to);
          mapped = true;
          break;
        }
      if (mapped) {
        ++i;
        continue;
      }
    }
    out.push_back(c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c));
  }
  return out;
}

bool contains_folded(std::string_view text, std::string_view folded_needle) {
  return fold(text).find(folded_needle) != std::string::npos;
}

std::vector<Access> visible_environments(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id,
                                         const std::string& role, const std::optional<std::string>& search) {
  static const std::string sql =
      "SELECT e.id, e.uuid, e.enterprise_id, e.name, e.privacy, p.role_environment FROM environments e LEFT JOIN "
      "environment_permissions p ON p.environment_id = e.id AND p.user_id = ? WHERE e.enterprise_id = ? AND "
      "e.deleted_at IS NULL ORDER BY e.name COLLATE NOCASE, e.id";
  const auto rows = db.query(sql, {user_id, enterprise_id});
  const auto needle = search ? fold(*search) : std::string{};
  std::vector<Access> out;
  for (const auto& row : rows) {
    const auto level = level_of(row, role);
    if (level == Level::none || (search && !contains_folded(row.text("name"), needle))) continue;
    out.push_back(
        Access{{row.integer("id"), row.text("uuid"), row.integer("enterprise_id"), row.text("name")}, level, role});
  }
  return out;
}

}  // namespace kvor::workspace
