#pragma once
// The tray icon and its menu: "Abrir Kvor", then "Sair".
#include <functional>

namespace kvor::shell {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  /// Creates the icon; `show` runs for "Abrir Kvor" (and the icon's own activation),
  /// `quit` for "Sair". False when the icon or its menu cannot be made.
  virtual bool create(std::function<void()> show, std::function<void()> quit) = 0;
  /// True when the desktop shows the icon now: only then can a hidden window come back
  /// from the tray.
  virtual bool shown_by_desktop() const = 0;
};

}  // namespace kvor::shell
