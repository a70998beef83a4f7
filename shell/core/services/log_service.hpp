#pragma once
// The log service: the page's log records go to the shell's log file.
#include <string_view>

#include "core/services/context.hpp"

namespace kvor::shell {

class LogService {
 public:
  static constexpr std::string_view kName = "log";
  explicit LogService(ServiceContext& context) : c_(context) {}
  void add_to(Bridge& bridge);

 private:
  ServiceContext& c_;
};

}  // namespace kvor::shell
