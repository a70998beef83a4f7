// The version this executable reports and updates from, and whether it accepts the tests'
// switches: build settings, compiled into each executable separately so that the tests can
// build a later version and a release build beside the one they drive.
#include <string_view>

namespace kvor::shell::build {

std::string_view running_version() {
  return KVOR_RUNNING_VERSION;
}

bool accepts_test_switches() {
  return KVOR_TEST_SWITCHES != 0;
}

}  // namespace kvor::shell::build
