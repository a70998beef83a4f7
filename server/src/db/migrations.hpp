#pragma once
// Numbered schema changes, applied in order at start; each runs in its own transaction
// and is recorded in schema_migrations so it never runs twice.
#include <span>
#include <string_view>

#include "db/database.hpp"

namespace kvor::db {

struct Migration {
  int number;
  std::string_view name;
  std::string_view sql;
};

/// The product's migrations, in order.
std::span<const Migration> migrations();

/// Applies the migrations the database lacks; returns how many ran.
int migrate(Connection& db, std::span<const Migration> list = migrations());

}  // namespace kvor::db
