#pragma once
// The opener service: web, mail and phone addresses open with the system's handler.
#include <string_view>

#include "core/services/context.hpp"

namespace kvor::shell {

class OpenerService {
 public:
  static constexpr std::string_view kName = "opener";
  explicit OpenerService(ServiceContext& context) : c_(context) {}
  void add_to(Bridge& bridge);

 private:
  ServiceContext& c_;
};

}  // namespace kvor::shell
