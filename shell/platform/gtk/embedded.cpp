#include "platform/gtk/embedded.hpp"

#include <cstddef>

extern "C" {
extern const unsigned char kvor_notification_sound[];
extern const unsigned char kvor_notification_sound_end[];
}

namespace kvor::shell::embedded {

std::span<const unsigned char> notification_sound() {
  return {kvor_notification_sound, static_cast<std::size_t>(kvor_notification_sound_end - kvor_notification_sound)};
}

}  // namespace kvor::shell::embedded
