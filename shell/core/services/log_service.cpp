/*
 * Writes the page's log records into the shell log, turning numeric levels into LogLevel and the
 * location into the source name.
 */
#include "core/services/log_service.hpp"

#include <string>

#include "core/services/args.hpp"

namespace kvor::shell {

namespace {

LogLevel level_from(const Json& v) {
  // A non-number level counts as 3 (Info). The bounds are inclusive, so 2.5 maps to Info and
  // anything above 4 maps to Error.
  const auto n = v.is_number() ? v.get<double>() : 3.0;
  if (n <= 1) return LogLevel::Trace;
  if (n <= 2) return LogLevel::Debug;
  if (n <= 3) return LogLevel::Info;
  if (n <= 4) return LogLevel::Warn;
  return LogLevel::Error;
}

}  // namespace

void LogService::add_to(Bridge& bridge) {
  bridge.add_operation(
      "plugin:log|log",
      {{"level", ArgKind::Number}, {"message", ArgKind::Text}, {"location", ArgKind::OptionalText, false}},
      [this](const Json& args, Reply reply) {
        const auto location = text_arg(args, "location");
        // Without a location the source is "webview"; a location of "app.js" gives
        // "webview:app.js".
        c_.log.write(level_from(args.at("level")), location.empty() ? "webview" : "webview:" + location,
                     args.at("message").get<std::string>());
        reply(Outcome::ok());
      });
}

}  // namespace kvor::shell
