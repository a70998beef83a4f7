#pragma once
// Reading arguments the bridge has already checked against their specs.
#include <cstdint>
#include <string>

#include "core/outcome.hpp"

namespace kvor::shell {

/// The text argument, or "" when it is absent or not text.
inline std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

/// A byte argument (ArgKind::Byte: a whole number from 0 to 255).
inline std::uint8_t byte_arg(const Json& args, const char* key) {
  return static_cast<std::uint8_t>(args.at(key).get<double>());
}

}  // namespace kvor::shell
