#include "seed/demo.hpp"

namespace kvor::seed {

void demo(db::Connection& db) {
  db.transaction([&] { db.exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('seed', 'demo')"); });
}

}  // namespace kvor::seed
