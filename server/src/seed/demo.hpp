#pragma once
#include "db/database.hpp"

namespace kvor::seed {

/// Fills a freshly migrated database with the demo data.
void demo(db::Connection& db);

}  // namespace kvor::seed
