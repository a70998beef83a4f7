#pragma once
// The application's own operations the page may call besides the eight services: its name,
// version and identifier, host events, and the main window's allowed operations and
// read-only queries.
#include "core/services/context.hpp"

namespace kvor::shell {

class AppService {
 public:
  explicit AppService(ServiceContext& context) : c_(context) {}
  void add_to(Bridge& bridge);

 private:
  void add_events_to(Bridge& bridge);
  void add_window_to(Bridge& bridge);
  ServiceContext& c_;
};

}  // namespace kvor::shell
