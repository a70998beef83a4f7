#pragma once
// The process service: the page ends or restarts the application through the port.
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
