#pragma once
// Text as searches compare it, shared by the SQL function kvor_fold() that the card title
// index is built with and the code that matches names in memory.
#include <string>
#include <string_view>

struct sqlite3;

namespace kvor::db {

/// Lower case, with the accents of Latin letters taken off ("Ação" → "acao").
std::string fold(std::string_view text);

/// Installs kvor_fold(text) on a connection (the card search index's triggers call it).
void register_text_functions(sqlite3* handle);

}  // namespace kvor::db
