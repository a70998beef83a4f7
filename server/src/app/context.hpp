#pragma once
// What every resource module is given when it registers its routes.
#include <cstdint>
#include <functional>

#include "app/options.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "push/hub.hpp"

namespace kvor::app {

/// Figures that modules feed to the public metrics. A module installs its counter when it
/// registers its routes (before the server starts); an absent counter reads as 0.
struct Metrics {
  std::function<std::int64_t(db::Connection&)> card_count;
};

struct ServerContext {
  db::Database& db;
  const Options& options;
  push::Hub& push;
  Metrics metrics = {};
};

}  // namespace kvor::app
