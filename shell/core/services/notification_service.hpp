#pragma once
// The notification service and the shell's chat notification commands: posting through
// the port, the bookkeeping that routes a click back to the page, and the sound.
#include <filesystem>
#include <span>
#include <string_view>

#include "core/notifications.hpp"
#include "core/services/context.hpp"

namespace kvor::shell {

/// The sound as a file for the desktop's player: `dir`/kvor-notification.mp3 in the
/// application's own cache folder (made private to the user), used only while its content
/// hash is the sound's; otherwise it is written again atomically (mode 0600). The path, or
/// an empty path when it cannot be written.
std::filesystem::path ensure_sound_file(const std::filesystem::path& dir, std::span<const unsigned char> sound);

class NotificationService {
 public:
  static constexpr std::string_view kName = "notification";
  explicit NotificationService(ServiceContext& context) : c_(context) {}
  /// The shell's own commands (chat notifications, the sound, the permission).
  void add_commands_to(Bridge& bridge);
  /// The notification service's operations.
  void add_to(Bridge& bridge);

  /// The desktop reports a click on the notification it knows by `system_id` (the port's
  /// own identity for it, opaque here): a chat notification's route goes to the page as
  /// `chat-notification-clicked`; others are ignored.
  void clicked(std::string_view system_id);
  const NotificationBook& book() const { return book_; }

 private:
  ServiceContext& c_;
  NotificationBook book_;
};

}  // namespace kvor::shell
