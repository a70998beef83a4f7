/*
 * Sends host events to the page, logging a delivery failure only when the emit has a tag.
 */
#include "core/services/context.hpp"

namespace kvor::shell {

void PageEvents::emit(std::string_view event, const Json& payload, std::string_view tag) {
  // The tag is copied because the failure may be reported after the caller's view is gone.
  view_.emit_to_page(event, payload, [this, tag = std::string{tag}](const std::string& error) {
    if (!tag.empty()) log_.write(LogLevel::Warn, "kvor", tag + " emit falhou: " + error);
  });
}

}  // namespace kvor::shell
