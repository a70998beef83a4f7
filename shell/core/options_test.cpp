/*
 * Checks that release builds refuse the test-only switches yet keep links and --version, and that
 * test builds still refuse unreadable or unguarded input.
 */
#include "core/options.hpp"

#include <gtest/gtest.h>

namespace kvor::shell {
namespace {

TEST(Options, ReleaseBuildsRefuseTheTestSwitches) {
  const std::vector<std::vector<std::string>> test_only{
      {"--automation"},
      {"--automation", "--update-endpoint", "http://evil/{{target}}-{{arch}}/{{current_version}}"},
      {"--automation", "--update-public-key", "RWQ..."},
      {"--automation", "--loopback-port", "4000"},
  };
  for (const auto& args : test_only) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_options(args, false))) << args.back();
    EXPECT_TRUE(std::holds_alternative<Options>(parse_options(args, true))) << args.back();
  }
  // The link comes before --version and both are still read, so order does not matter.
  auto release = parse_options({"kvor://app/c/1", "--version"}, false);
  ASSERT_TRUE(std::holds_alternative<Options>(release));
  EXPECT_EQ(std::get<Options>(release).urls, std::vector<std::string>{"kvor://app/c/1"});
  EXPECT_TRUE(std::get<Options>(release).version);
}

TEST(Options, RefusesWhatItCannotRead) {
  // Each fails for a different reason: no --automation, a number above 65535, a missing value, and
  // a word with no scheme.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--update-endpoint", "http://x"},             // only under automation
           {"--automation", "--loopback-port", "99999"},  // not a port
           {"--automation", "--update-public-key"},       // no value
           {"plain-word"},
       })
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_options(args, true))) << args.front();
}

}  // namespace
}  // namespace kvor::shell
