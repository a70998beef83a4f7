#pragma once
// The updater service: the page's check, download and install operations on the updater,
// which does the slow work on its worker.
#include <memory>
#include <string_view>

#include "core/services/context.hpp"
#include "core/updater.hpp"

namespace kvor::shell {

class UpdaterService {
 public:
  static constexpr std::string_view kName = "updater";
  explicit UpdaterService(ServiceContext& context) : c_(context) {}
  void add_to(Bridge& bridge);

 private:
  ServiceContext& c_;
  std::unique_ptr<Updater> updater_;
};

}  // namespace kvor::shell
