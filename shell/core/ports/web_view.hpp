#pragma once
// The web view as the core uses it once it is built: host events go to the page.
#include <functional>
#include <string>
#include <string_view>

#include "core/outcome.hpp"

namespace kvor::shell {

class WebView {
 public:
  virtual ~WebView() = default;
  /// Delivers a host event to every listener of the page; `failed` gets the reason when it
  /// cannot be delivered (no page with the bridge, the script failed), possibly later.
  virtual void emit_to_page(std::string_view event, const Json& payload,
                            std::function<void(const std::string& error)> failed) = 0;
};

}  // namespace kvor::shell
