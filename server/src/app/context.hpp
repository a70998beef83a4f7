#pragma once
// What every resource module is given when it registers its routes.
#include "app/options.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "push/hub.hpp"

namespace kvor::app {

struct ServerContext {
  db::Database& db;
  const Options& options;
  push::Hub& push;
};

}  // namespace kvor::app
