/*
 * Folds UTF-8 text to lowercase ASCII, with accented Latin-1 letters reduced to their base letter.
 * It also registers this as the one-argument SQL function kvor_fold, so queries can compare text
 * without regard to case or accents. fold_function converts SQLite values to fold's input and
 * back.
 */
#include "db/text.hpp"

#include <sqlite3.h>

#include <array>
#include <cctype>

namespace kvor::db {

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

// NULL input gives NULL. SQLITE_TRANSIENT makes SQLite copy the folded string before the local
// string is destroyed.
void fold_function(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = sqlite3_value_text(values[0]);
  if (!text) return sqlite3_result_null(context);
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(values[0]));
  const auto folded = fold(std::string_view{reinterpret_cast<const char*>(text), size});
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Each listed letter is two UTF-8 bytes starting 0xC3, so only the second byte is compared;
    // for example "É" becomes 'e', and both bytes are consumed.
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
    // Only ASCII is lowercased. Other bytes, including an unmatched or trailing 0xC3, are copied
    // unchanged, so "ÉCOLE" becomes "ecole".
    out.push_back(c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c));
  }
  return out;
}

void register_text_functions(sqlite3* handle) {
  // SQLITE_DETERMINISTIC tells SQLite that equal input always gives equal output, which lets
  // kvor_fold appear in index expressions.
  sqlite3_create_function_v2(handle, "kvor_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                             fold_function, nullptr, nullptr, nullptr);
}

}  // namespace kvor::db
