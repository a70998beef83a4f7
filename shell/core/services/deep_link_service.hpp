#pragma once
// The deep-link service: the kvor:// links the application was started with, and those
// received while it runs (handed over by a later launch).
#include <string>
#include <string_view>
#include <vector>

#include "core/services/context.hpp"

namespace kvor::shell {

class DeepLinkService {
 public:
  static constexpr std::string_view kName = "deep-link";
  DeepLinkService(ServiceContext& context, std::vector<std::string> start_urls)
      : c_(context), start_urls_(std::move(start_urls)) {}
  void add_to(Bridge& bridge);

  /// URLs received while running go to the page as the new-URL event, untouched: the page
  /// turns them into internal paths.
  void received(const std::vector<std::string>& urls);
  const std::vector<std::string>& start_urls() const { return start_urls_; }

 private:
  ServiceContext& c_;
  std::vector<std::string> start_urls_;
};

}  // namespace kvor::shell
