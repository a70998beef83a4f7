#pragma once
// The shell's own desktop commands: the launcher badge, the titlebar's colour and its
// back/forward buttons, opening a URL with the system and the idle time.
#include <string_view>

#include "core/services/context.hpp"

namespace kvor::shell {

class DesktopCommands {
 public:
  explicit DesktopCommands(ServiceContext& context) : c_(context) {}
  void add_to(Bridge& bridge);

  /// A titlebar button was clicked: its action goes to the page as `titlebar-action`.
  void titlebar_clicked(std::string_view action);
  bool nav_back() const { return nav_back_; }
  bool nav_forward() const { return nav_forward_; }

 private:
  ServiceContext& c_;
  bool nav_back_ = true;
  bool nav_forward_ = true;
};

}  // namespace kvor::shell
