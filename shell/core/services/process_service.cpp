#include "core/services/process_service.hpp"

namespace kvor::shell {

void ProcessService::add_to(Bridge& bridge) {
  bridge.add_operation(
      "plugin:process|exit", {{"code", ArgKind::ExitCode, false}}, [this](const Json& args, Reply reply) {
        // ArgKind::ExitCode: checked to fit in 32 bits before this converts it.
        const int code = args.contains("code") ? static_cast<int>(args.at("code").get<std::int64_t>()) : 0;
        reply(Outcome::ok());
        c_.life.quit(code);
      });
  bridge.add_operation("plugin:process|restart", {}, [this](const Json&, Reply reply) {
    reply(Outcome::ok());
    c_.life.restart();
  });
}

}  // namespace kvor::shell
