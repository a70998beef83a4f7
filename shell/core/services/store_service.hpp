#pragma once
// The store service: JSON key/value files in the data folder, opened by plain name and
// addressed by the page through a resource id.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/services/context.hpp"
#include "core/store.hpp"

namespace kvor::shell {

class StoreService {
 public:
  static constexpr std::string_view kName = "store";
  explicit StoreService(ServiceContext& context) : c_(context) {}
  void add_to(Bridge& bridge);

 private:
  StoreFile* by_rid(const Json& rid);
  /// The rid of the store file `name` (opened and loaded the first time), or the refusal.
  std::variant<std::int64_t, std::string> open(const std::string& name);
  /// Saves the file; a failure is logged and answered.
  Outcome save_logged(StoreFile& store);

  ServiceContext& c_;
  std::map<std::int64_t, std::unique_ptr<StoreFile>> stores_;
  std::int64_t next_rid_ = 1;
};

}  // namespace kvor::shell
