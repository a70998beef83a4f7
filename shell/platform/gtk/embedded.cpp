/*
 * Exposes the notification sound linked into the executable, and returns the memory of a
 * compressed asset to the kernel after use.
 */
#include "platform/gtk/embedded.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" {
extern const unsigned char kvor_notification_sound[];
extern const unsigned char kvor_notification_sound_end[];
}

namespace kvor::shell::embedded {

std::span<const unsigned char> notification_sound() {
  // The size is the distance between the start and end symbols.
  return {kvor_notification_sound, static_cast<std::size_t>(kvor_notification_sound_end - kvor_notification_sound)};
}

void release_pages(const AssetEntry& entry) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Only whole pages inside the entry: a neighbour's bytes on a shared page stay.
  const auto begin = (reinterpret_cast<std::uintptr_t>(entry.data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(entry.data) + entry.compressed_size) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace kvor::shell::embedded
