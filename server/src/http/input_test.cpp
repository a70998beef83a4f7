// The one JSON reader every client text goes through: limits on nesting and on the number of
// values stop the parser while it runs, and client values are serialised only when shallow.
#include "http/input.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvor::http {
namespace {

// nested_arrays(3) gives "[[[]]]": all the brackets open and then all close, so the innermost
// array is empty and the nesting depth equals the argument.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// nested_objects(2) gives {"a":{"a":1}}: each level is an object holding the next one under the
// key "a", with the number 1 at the bottom.
std::string nested_objects(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += "{\"a\":";
  out += "1";
  out += std::string(depth, '}');
  return out;
}

// many_values(3) gives "[0,0,0]": count zeros inside one array, so the parsed text holds count + 1
// values in all.
std::string many_values(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += i ? ",0" : "0";
  return out + "]";
}

TEST(ReadJson, LimitsStopTheParser) {
  struct Case {
    const char* what;
    std::string text;
    JsonProblem problem;
  };
  // The 60 000 cases lie far past the limit of 64 and expect too_deep rather than invalid even
  // when never closed, so the depth limit must stop the parser before it reaches the end of the
  // text.
  const std::vector<Case> cases{
      {"arrays at the depth limit", nested_arrays(64), JsonProblem::none},
      {"objects at the depth limit", nested_objects(64), JsonProblem::none},
      {"arrays one level deeper", nested_arrays(65), JsonProblem::too_deep},
      {"objects one level deeper", nested_objects(65), JsonProblem::too_deep},
      {"60 000 arrays", nested_arrays(60'000), JsonProblem::too_deep},
      {"60 000 objects", nested_objects(60'000), JsonProblem::too_deep},
      {"60 000 unclosed arrays", std::string(60'000, '['), JsonProblem::too_deep},
      {"deep inside a valid object", "{\"sidebar_style\":{\"a\":" + nested_arrays(60'000) + "}}",
       JsonProblem::too_deep},
      {"values at the count limit", many_values(99'999), JsonProblem::none},  // the array is one more
      {"one value more", many_values(100'000), JsonProblem::too_many_values},
      {"malformed", "{\"a\": ", JsonProblem::invalid},
      {"trailing garbage", "{} x", JsonProblem::invalid},
      {"invalid UTF-8", "\"\xff\"", JsonProblem::invalid},
  };
  for (const auto& c : cases) {
    auto read = read_json(c.text);
    EXPECT_EQ(read.problem, c.problem) << c.what;
    // A value is present exactly when no problem is reported; every refused text leaves a
    // discarded value behind.
    EXPECT_EQ(read.ok(), !read.value.is_discarded()) << c.what;
  }
  EXPECT_EQ(read_json(R"({"a":[1,{"b":null}],"c":"d"})").value, (Json{{"a", {1, {{"b", nullptr}}}}, {"c", "d"}}));
  JsonLimits small;
  small.max_bytes = 10;
  small.max_depth = 1;
  // A hundred blanks are not JSON at all, so getting too_large rather than invalid shows that the
  // size is checked before any parsing.
  EXPECT_EQ(read_json(std::string(100, ' '), small).problem, JsonProblem::too_large);
  // With max_depth 1 an outer array is allowed, but its inner array in "[[1]]" is a second level.
  EXPECT_EQ(read_json("[[1]]", small).problem, JsonProblem::too_deep);
}

TEST(ReadJson, DepthIsCountedWithoutRecursion) {
  EXPECT_EQ(json_depth(Json(5)), 0u);
  EXPECT_EQ(json_depth(Json::array()), 1u);
  // Only containers count: the object is 1, [1,…] is 2, [2,…] is 3 and [3] is 4, while scalars add
  // nothing.
  EXPECT_EQ(json_depth(Json{{"a", {1, {2, {3}}}}, {"b", 1}}), 4u);
  // Built in code, beyond what the reader lets in: counted, and refused before dump().
  Json deep = Json::array();
  // Each pass wraps the current array in a new one, so 60 000 wraps around the first empty array
  // give 60 001 levels.
  for (int i = 0; i < 60'000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_EQ(json_depth(deep), 60'001u);
  try {
    (void)dump_client_value(deep, "style");
    ADD_FAILURE() << "a deep value was serialised";
  } catch (const HttpError& e) {
    // The refusal is a 422 whose errors are keyed by the field name passed in, here "style".
    EXPECT_EQ(e.status, Status::unprocessable_entity);
    EXPECT_TRUE(e.errors.contains("style"));
  }
  EXPECT_EQ(dump_client_value(Json{{"a", {1, 2}}}, "style"), R"({"a":[1,2]})");
}

}  // namespace
}  // namespace kvor::http
