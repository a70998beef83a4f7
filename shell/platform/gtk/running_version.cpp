// The version this executable reports and updates from; a build setting, compiled into
// each executable separately so that the update tests can build a later one.
#include <string_view>

namespace kvor::shell::build {

std::string_view running_version() {
  return KVOR_RUNNING_VERSION;
}

}  // namespace kvor::shell::build
