#pragma once
// The process service: the page ends or restarts the application (the event loop ends,
// then the process exits or starts again).
#include <string_view>

#include "core/services/context.hpp"

namespace kvor::shell {

class ProcessService {
 public:
  static constexpr std::string_view kName = "process";
  explicit ProcessService(ServiceContext& context) : c_(context) {}
  void add_to(Bridge& bridge);

 private:
  ServiceContext& c_;
};

}  // namespace kvor::shell
