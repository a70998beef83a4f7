/*
 * Exercises the bridge in three steps. decode_call must refuse malformed messages with an error
 * naming the fault. check_args must name the failing argument and command. dispatch must send
 * exactly one reply per message and run a handler only when the name is known, granted and its
 * arguments check out.
 */
#include "core/bridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvor::shell {
namespace {

TEST(BridgeDecode, RefusesMalformedCalls) {
  struct Case {
    std::string message;
    std::string error_part;  // "" when the call decodes
  };
  // An empty error part means the call must decode. The string of 70 "[" passes because
  // nesting_within ignores brackets inside strings, while 70 bare ones exceed 64.
  const std::vector<Case> cases{
      {R"({"command":"get_idle_seconds"})", ""},
      {R"({"command":"set_dock_badge","args":{"label":"3"}})", ""},
      {R"({"command":"x","args":null})", ""},
      {"", "not JSON"},
      {"not json", "not JSON"},
      {"[1,2]", "not an object"},
      {"\"text\"", "not an object"},
      {"42", "not an object"},
      {"null", "not an object"},
      {R"({"args":{}})", "`command` must be"},
      {R"({"command":7})", "`command` must be"},
      {R"({"command":""})", "`command` must be"},
      {R"({"command":"x","args":[1]})", "`args` of `x` must be an object"},
      {R"({"command":"x","args":"a"})", "`args` of `x` must be an object"},
      {std::string(70, '[') + std::string(70, ']'), "nested too deeply"},
      {R"({"command":"x","args":{"a":")" + std::string(70, '[') + R"("}})", ""},  // brackets inside a string
      {std::string(kMaxCallBytes + 1, ' '), "too large"},
  };
  // Messages are cut to 80 characters in failure output because some cases are megabytes long.
  for (const auto& c : cases) {
    auto decoded = decode_call(c.message);
    if (c.error_part.empty()) {
      EXPECT_TRUE(std::holds_alternative<Call>(decoded)) << c.message.substr(0, 80);
    } else {
      auto* error = std::get_if<std::string>(&decoded);
      ASSERT_NE(error, nullptr) << c.message.substr(0, 80);
      EXPECT_NE(error->find(c.error_part), std::string::npos) << *error;
    }
  }
}

TEST(BridgeCheckArgs, NamesTheArgumentAndTheCommand) {
  // "label" is optional text and "n" an optional number, while "flag" and "r" are required.
  const std::vector<ArgSpec> specs{{"label", ArgKind::OptionalText, false},
                                   {"flag", ArgKind::Bool},
                                   {"r", ArgKind::Byte},
                                   {"n", ArgKind::Number, false}};
  struct Case {
    Json args;
    std::string error;
  };
  // For example, r = 256 passes the number test but fails the 0 to 255 range. label = null is
  // accepted as OptionalText.
  for (const auto& c : std::vector<Case>{
           {{{"flag", true}, {"r", 0}}, ""},
           {{{"flag", true}, {"r", 255}, {"label", nullptr}, {"n", 1.5}}, ""},
           {{{"r", 1}}, "invalid argument `flag` for command `cmd`: missing"},
           {{{"flag", "yes"}, {"r", 1}}, "invalid argument `flag` for command `cmd`: expected a boolean, got string"},
           {{{"flag", true}, {"r", 256}},
            "invalid argument `r` for command `cmd`: expected a number from 0 to 255, got number"},
           {{{"flag", true}, {"r", -1}},
            "invalid argument `r` for command `cmd`: expected a number from 0 to 255, got number"},
           {{{"flag", true}, {"r", 1}, {"label", 3}},
            "invalid argument `label` for command `cmd`: expected a string or null, got number"},
           {{{"flag", true}, {"r", 1}, {"n", "1"}},
            "invalid argument `n` for command `cmd`: expected a number, got string"},
       })
    EXPECT_EQ(check_args("cmd", c.args, specs), c.error) << c.args.dump();
}

TEST(BridgeDispatch, RefusesUnknownAndUngrantedNamesAndNeverRunsThem) {
  Bridge bridge;
  int runs = 0;
  // The handler echoes n, so the first case expects the answer "4".
  bridge.add_command("ping", {{"n", ArgKind::Number}}, [&](const Json& args, Reply reply) {
    ++runs;
    reply(Outcome::ok(args.at("n")));
  });
  // This is registered, yet the case list expects "not allowed". runs must stay at 1, so this
  // handler never runs.
  bridge.add_operation("plugin:window|close", {}, [&](const Json&, Reply reply) {
    ++runs;
    reply(Outcome::ok());
  });
  struct Case {
    std::string message;
    bool ok;
    std::string text;  // answer JSON or a part of the error
  };
  for (const auto& c : std::vector<Case>{
           {R"({"command":"ping","args":{"n":4}})", true, "4"},
           {R"({"command":"ping","args":{}})", false, "invalid argument `n` for command `ping`: missing"},
           {R"({"command":"nope"})", false, "unknown command `nope`"},
           {R"({"command":"plugin:window|close"})", false, "not allowed"},
           {R"({"command":"plugin:store|get","args":{}})", false, "not available"},
           {"{broken", false, "not JSON"},
       }) {
    int replies = 0;
    bridge.handle(c.message, [&](Outcome outcome) {
      ++replies;
      EXPECT_EQ(outcome.is_ok(), c.ok) << c.message;
      if (c.ok)
        EXPECT_EQ(outcome.value().dump(), c.text);
      else
        EXPECT_NE(outcome.error().find(c.text), std::string::npos) << outcome.error();
    });
    // Each message, refused or not, must produce exactly one reply.
    EXPECT_EQ(replies, 1) << c.message;
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace kvor::shell
