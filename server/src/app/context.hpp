#pragma once
// What every resource module is given when it registers its routes.
#include "app/options.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

namespace kvor::app {

struct ServerContext {
  db::Database& db;
  const Options& options;
};

}  // namespace kvor::app
