#pragma once
// The shell's command line: start-up links, --version, and the switches only the tests'
// builds accept (automation, a stand-in loopback port, update service and signing key),
// which would otherwise let anyone who starts the shell replace its updater's trusted key.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kvor::shell {

struct Options {
  bool version = false;                        // print the version and end
  bool automation = false;                     // WebKit automation allowed
  std::optional<std::uint16_t> loopback_port;  // a stand-in loopback port
  std::optional<std::string> update_endpoint;  // a stand-in update service
  std::optional<std::string> update_key;       // its signing key
  std::vector<std::string> urls;               // arguments with a scheme: start-up links
};

/// Reads the arguments (without the program name). `test_switches` is false in release
/// builds: their switches are then unknown arguments. The error names the argument.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args, bool test_switches);

}  // namespace kvor::shell
