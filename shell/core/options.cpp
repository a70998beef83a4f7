#include "core/options.hpp"

#include <charconv>

#include "core/urls.hpp"

namespace kvor::shell {

std::variant<Options, std::string> parse_options(const std::vector<std::string>& args, bool test_switches) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool test_only =
        arg == "--automation" || arg == "--loopback-port" || arg == "--update-endpoint" || arg == "--update-public-key";
    // Checked before the value check, so a release build calls a bare "--update-endpoint" unknown
    // rather than missing its value.
    if (test_only && !test_switches) return "unknown argument " + arg + " (this is a release build)";
    const bool takes_value = test_only && arg != "--automation";
    if (takes_value && i + 1 >= args.size()) return arg + " needs a value";
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--loopback-port") {
      std::uint16_t port = 0;
      const std::string& value = args[++i];
      // Parsing into uint16_t makes "99999" fail as out of range.
      if (std::from_chars(value.data(), value.data() + value.size(), port).ec != std::errc{})
        return "--loopback-port needs a port number";
      options.loopback_port = port;
    } else if (arg == "--update-endpoint") {
      options.update_endpoint = args[++i];
    } else if (arg == "--update-public-key") {
      options.update_key = args[++i];
    } else if (arg == "--version") {
      options.version = true;
    } else if (!scheme_of(arg).empty()) {
      options.urls.push_back(arg);  // start-up links; the deep-link service keeps its own
    } else {
      return "unknown argument " + arg;
    }
  }
  // Even in the tests' builds the stand-ins replace build settings only under automation.
  if ((options.loopback_port || options.update_endpoint || options.update_key) && !options.automation)
    return std::string{"the loopback port and the update service are build settings outside automation"};
  return options;
}

}  // namespace kvor::shell
