#pragma once
// The command bridge: decodes a call from the page, checks it against the permission
// table and the command's arguments, and runs the handler.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/outcome.hpp"

namespace kvor::shell {

/// Calls larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxCallBytes = 4 * 1024 * 1024;
/// Arrays and objects nested deeper than this are refused.
inline constexpr int kMaxCallDepth = 64;

struct Call {
  std::string command;
  Json args;  // always an object
};

/// Decodes `{"command": text, "args": object}` (args may be absent). The error names what
/// is wrong; nothing of the message is trusted.
std::variant<Call, std::string> decode_call(std::string_view message);

/// Number kinds are range-checked here, before any handler converts them: an id is a whole
/// number from 0 to 2^53, an exit code a whole number that fits in 32 bits, a byte 0 to 255.
enum class ArgKind { Text, OptionalText, Bool, Number, Byte, Id, ExitCode, Object, Array, Any };

struct ArgSpec {
  std::string_view name;
  ArgKind kind;
  bool required = true;
};

/// Checks the arguments against the specs; the error names the argument and the command.
std::string check_args(std::string_view command, const Json& args, const std::vector<ArgSpec>& specs);

class Bridge {
 public:
  using Handler = std::function<void(const Json& args, Reply reply)>;

  /// One of the shell's own commands: always allowed.
  void add_command(std::string name, std::vector<ArgSpec> args, Handler handler);
  /// A host-service operation ("plugin:<service>|<operation>"): runs only when the
  /// permission table grants it.
  void add_operation(std::string name, std::vector<ArgSpec> args, Handler handler);

  /// Handles one raw message from the page; `reply` is called exactly once.
  void handle(std::string_view message, const Reply& reply) const;
  void dispatch(const Call& call, const Reply& reply) const;

 private:
  struct Entry {
    std::vector<ArgSpec> args;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace kvor::shell
