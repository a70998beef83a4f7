#pragma once
// The answer to one bridge call: a JSON value or an error text for the page.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace kvor::shell {

using Json = nlohmann::json;

class Outcome {
 public:
  static Outcome ok(Json value = nullptr) { return Outcome{true, std::move(value), {}}; }
  static Outcome fail(std::string message) { return Outcome{false, nullptr, std::move(message)}; }

  bool is_ok() const { return ok_; }
  const Json& value() const { return value_; }
  const std::string& error() const { return error_; }

 private:
  Outcome(bool ok, Json value, std::string error) : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}
  bool ok_;
  Json value_;
  std::string error_;
};

/// Called exactly once with the answer; it may be called later, from the main thread.
using Reply = std::function<void(Outcome)>;

}  // namespace kvor::shell
