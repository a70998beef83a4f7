/*
 * Checks that parse_options applies flags and defaults, derives the payments port from the main
 * port unless one is given, and refuses bad input with a message that names the problem.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

namespace kvor::app {
namespace {

TEST(Options, DefaultsAndPaymentsPortFollowsMainPort) {
  auto parsed = parse_options({"--port", "9000", "--data-dir", "/tmp/x", "--seed", "demo"});
  auto& options = std::get<Options>(parsed);
  EXPECT_EQ(options.port, 9000);
  EXPECT_EQ(options.effective_payments_port(), 9001);
  EXPECT_EQ(options.data_dir, "/tmp/x");
  EXPECT_EQ(options.seed, "demo");
  EXPECT_EQ(std::get<Options>(parse_options({"--seed", "large"})).seed, "large");
  EXPECT_EQ(std::get<Options>(parse_options({})).port, 8787);
  // An explicit --payments-port replaces the derived port + 1.
  EXPECT_EQ(std::get<Options>(parse_options({"--payments-port", "7000"})).effective_payments_port(), 7000);
}

TEST(Options, RefusesBadInputWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  };
  // Each case must produce an OptionsError whose message contains the expected fragment. Printing
  // the first argument on failure shows which case broke.
  for (const auto& c : std::vector<Case>{
           {{"--bogus"}, "unknown option --bogus"},
           {{"--port"}, "--port needs a value"},
           {{"--port", "http"}, "not a port number"},
           {{"--port", "0"}, "not a port number"},
           {{"--port", "70000"}, "not a port number"},
           {{"--port", "65535"}, "no room for the payments port"},
           {{"--seed", "prod"}, "unknown seed"},
           {{"--threads", "0"}, "--threads"},
       }) {
    auto parsed = parse_options(c.args);
    auto* error = std::get_if<OptionsError>(&parsed);
    ASSERT_NE(error, nullptr) << c.args.front();
    EXPECT_NE(error->message.find(c.message_part), std::string::npos) << error->message;
  }
  // The port value is accepted first, and then --help turns the result into ShowHelp.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_options({"--port", "1", "--help"})));
}

}  // namespace
}  // namespace kvor::app
