/*
 * Turns raw page messages into checked handler calls. decode_call limits size and nesting, parses
 * JSON and extracts command and args. dispatch consults the permission table for operation names,
 * looks the command up, validates args against its ArgSpecs, and only then runs the handler.
 * handle joins the two, and every refusal becomes a failed Outcome through the same reply.
 */
#include "core/bridge.hpp"

#include <cmath>

#include "core/permissions.hpp"

namespace kvor::shell {

namespace {

// This is 2^53, the largest range of whole numbers a double holds exactly.
constexpr std::uint64_t kMaxId = std::uint64_t{1} << 53;

// Depth of nesting outside strings; parsing is left to the JSON library, this only keeps
// hostile nesting from reaching the recursive parts of it (printing, comparing).
bool nesting_within(std::string_view text, int limit) {
  // Counts opening brackets minus closing ones outside strings. It fails as soon as any prefix
  // goes deeper than limit. For example, 70 "[" against 64 fail at the 65th.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

const char* kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return "a string";
    case ArgKind::OptionalText:
      return "a string or null";
    case ArgKind::Bool:
      return "a boolean";
    case ArgKind::Number:
      return "a number";
    case ArgKind::Byte:
      return "a number from 0 to 255";
    case ArgKind::Id:
      return "a whole number from 0 to 2^53";
    case ArgKind::ExitCode:
      return "a whole number from -2147483648 to 2147483647";
    case ArgKind::Object:
      return "an object";
    case ArgKind::Array:
      return "an array";
    case ArgKind::Any:
      return "a value";
  }
  return "a value";
}

bool matches(ArgKind kind, const Json& v) {
  switch (kind) {
    case ArgKind::Text:
      return v.is_string();
    case ArgKind::OptionalText:
      return v.is_string() || v.is_null();
    case ArgKind::Bool:
      return v.is_boolean();
    case ArgKind::Number:
      // The value must also be finite.
      return v.is_number() && std::isfinite(v.get<double>());
    case ArgKind::Byte: {
      if (!v.is_number()) return false;
      const double d = v.get<double>();
      return d >= 0 && d <= 255;
    }
    case ArgKind::Id: {
      // Integer JSON values are compared without converting to double. Other numbers must be whole
      // and in range, so 3.5 or -1 fail.
      if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= kMaxId;
      if (v.is_number_integer()) return v.get<std::int64_t>() >= 0;
      if (!v.is_number()) return false;
      const double d = v.get<double>();
      return d >= 0 && d <= static_cast<double>(kMaxId) && std::trunc(d) == d;
    }
    case ArgKind::ExitCode: {
      if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= 2147483647u;
      if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        return n >= -2147483648LL && n <= 2147483647LL;
      }
      if (!v.is_number()) return false;
      const double d = v.get<double>();
      // A double like 2147483647.0 passes, but 1.5 or 2147483648.0 fail.
      return d >= -2147483648.0 && d <= 2147483647.0 && std::trunc(d) == d;
    }
    case ArgKind::Object:
      return v.is_object();
    case ArgKind::Array:
      return v.is_array();
    case ArgKind::Any:
      return true;
  }
  return false;
}

}  // namespace

std::variant<Call, std::string> decode_call(std::string_view message) {
  if (message.size() > kMaxCallBytes) return std::string{"call refused: message too large"};
  if (!nesting_within(message, kMaxCallDepth)) return std::string{"call refused: nested too deeply"};
  // Parses without exceptions, so invalid text yields a discarded value instead of throwing.
  Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_discarded()) return std::string{"call refused: not JSON"};
  if (!parsed.is_object()) return std::string{"call refused: not an object"};
  auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return std::string{"call refused: `command` must be a non-empty string"};
  Call call{command->get<std::string>(), Json::object()};
  // A null args counts as absent and leaves the empty object. Any other non-object is refused.
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object()) return "call refused: `args` of `" + call.command + "` must be an object";
    call.args = std::move(*args);
  }
  return call;
}

std::string check_args(std::string_view command, const Json& args, const std::vector<ArgSpec>& specs) {
  for (const auto& spec : specs) {
    auto it = args.find(spec.name);
    const std::string where =
        "invalid argument `" + std::string{spec.name} + "` for command `" + std::string{command} + "`: ";
    if (it == args.end()) {
      // An OptionalText spec never reports "missing", even when required.
      if (spec.required && spec.kind != ArgKind::OptionalText) return where + "missing";
      continue;
    }
    // Stops at the first failing spec in spec order. Keys in args that no spec names are not
    // checked.
    if (!matches(spec.kind, *it)) return where + "expected " + kind_name(spec.kind) + ", got " + it->type_name();
  }
  return {};
}

void Bridge::add_command(std::string name, std::vector<ArgSpec> args, Handler handler) {
  // Re-registering a name replaces its specs and handler.
  commands_.insert_or_assign(std::move(name), Entry{std::move(args), std::move(handler)});
}

void Bridge::add_operation(std::string name, std::vector<ArgSpec> args, Handler handler) {
  // Registers like any command. Whether the permission table applies is decided in dispatch from
  // the name alone.
  add_command(std::move(name), std::move(args), std::move(handler));
}

void Bridge::handle(std::string_view message, const Reply& reply) const {
  auto decoded = decode_call(message);
  if (auto* error = std::get_if<std::string>(&decoded)) return reply(Outcome::fail(*error));
  dispatch(std::get<Call>(decoded), reply);
}

void Bridge::dispatch(const Call& call, const Reply& reply) const {
  OperationName op;
  // The permission check runs before the lookup. An operation name the table does not grant is
  // refused even if a handler is registered, and a granted but unregistered one is told it is not
  // available.
  const bool is_operation = parse_operation_name(call.command, op);
  if (is_operation && !operation_allowed(op))
    return reply(Outcome::fail("`" + call.command + "` not allowed: the operation is not in the permission table"));
  auto it = commands_.find(call.command);
  if (it == commands_.end()) {
    if (is_operation) return reply(Outcome::fail("`" + call.command + "` is not available in this shell"));
    return reply(Outcome::fail("unknown command `" + call.command + "`"));
  }
  if (auto error = check_args(call.command, call.args, it->second.args); !error.empty())
    return reply(Outcome::fail(std::move(error)));
  // From here the handler alone must call reply.
  it->second.handler(call.args, reply);
}

}  // namespace kvor::shell
