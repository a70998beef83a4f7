/*
 * Registers the page-callable "plugin:" operations for the application's identity, host events and
 * the main window on the bridge. add_to answers the identity operations straight from the built-in
 * configuration, then calls add_events_to and add_window_to, so one call registers the whole set.
 * Emitted events go through the shared PageEvents, and window operations and queries go to the
 * Window port.
 */
#include "core/services/app_service.hpp"

#include <string>

#include "core/services/args.hpp"

namespace kvor::shell {

void AppService::add_to(Bridge& bridge) {
  bridge.add_operation("plugin:app|name", {}, [this](const Json&, Reply r) { r(Outcome::ok(c_.config.product_name)); });
  bridge.add_operation("plugin:app|version", {}, [this](const Json&, Reply r) { r(Outcome::ok(c_.config.version)); });
  bridge.add_operation("plugin:app|identifier", {},
                       [this](const Json&, Reply r) { r(Outcome::ok(c_.config.bundle_id)); });
  // Answers false unconditionally, which matches the single configured window label the window
  // operations accept.
  bridge.add_operation("plugin:app|supports_multiple_windows", {}, [](const Json&, Reply r) { r(Outcome::ok(false)); });
  add_events_to(bridge);
  add_window_to(bridge);
}

void AppService::add_events_to(Bridge& bridge) {
  // Listening happens in the page's bridge script; the operations exist for callers that
  // register through the host and answer at once.
  bridge.add_operation("plugin:event|listen", {{"event", ArgKind::Text}},
                       [](const Json&, Reply r) { r(Outcome::ok(0)); });
  bridge.add_operation("plugin:event|unlisten", {{"event", ArgKind::Text}},
                       [](const Json&, Reply r) { r(Outcome::ok()); });
  // One handler serves both emit and emit_to, and any target emit_to carries is not read. Both
  // deliver to the page through PageEvents without a tag, so a failed delivery is not logged. An
  // absent payload becomes JSON null.
  auto emit_event = [this](const Json& args, Reply reply) {
    c_.events.emit(args.at("event").get<std::string>(), args.contains("payload") ? args.at("payload") : Json(nullptr));
    reply(Outcome::ok());
  };
  bridge.add_operation("plugin:event|emit", {{"event", ArgKind::Text}, {"payload", ArgKind::Any, false}}, emit_event);
  bridge.add_operation("plugin:event|emit_to", {{"event", ArgKind::Text}, {"payload", ArgKind::Any, false}},
                       emit_event);
}

void AppService::add_window_to(Bridge& bridge) {
  // Builds one handler per WindowOp. A label that is absent, not text or empty reaches the check
  // as "" and so targets the main window. Any other label fails; for example, "other" against a
  // configured label "main" replies "no window labelled `other`".
  auto window_op = [this](WindowOp op) {
    return [this, op](const Json& args, Reply reply) {
      if (auto label = text_arg(args, "label"); !label.empty() && label != c_.config.window.label)
        return reply(Outcome::fail("no window labelled `" + label + "`"));
      c_.ports.window.window_op(op);
      reply(Outcome::ok());
    };
  };
  bridge.add_operation("plugin:window|unminimize", {{"label", ArgKind::OptionalText, false}},
                       window_op(WindowOp::Unminimize));
  bridge.add_operation("plugin:window|show", {{"label", ArgKind::OptionalText, false}}, window_op(WindowOp::Show));
  bridge.add_operation("plugin:window|set_focus", {{"label", ArgKind::OptionalText, false}},
                       window_op(WindowOp::Focus));
  // Each read-only query is registered under its own name. The name is captured by value as a
  // std::string, so each handler keeps its own copy for building both the operation name and the
  // failure text.
  for (const char* query :
       {"title", "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", "is_fullscreen",
        "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_visible", "theme"}) {
    const std::string operation = query;
    bridge.add_operation("plugin:window|" + operation, {{"label", ArgKind::OptionalText, false}},
                         [this, operation](const Json&, Reply reply) {
                           // The label is not read here, so the main window is always asked. A
                           // nullopt from the port becomes a failure naming the query, e.g.
                           // "`theme` is not available on this desktop".
                           if (auto answer = c_.ports.window.window_query(operation))
                             return reply(Outcome::ok(std::move(*answer)));
                           reply(Outcome::fail("`" + operation + "` is not available on this desktop"));
                         });
  }
}

}  // namespace kvor::shell
