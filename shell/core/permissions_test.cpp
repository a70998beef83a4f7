/*
 * Tests the permission layer through allowed, which parses a command and then consults the grant
 * table, the same two steps a caller performs. One test checks the parser's split and refusals,
 * one walks every granted name of the table, and one lists operations the table leaves out, many
 * of them neighbours of granted ones, that must be refused.
 */
#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvor::shell {
namespace {

// Short-circuits as a caller should: operation_allowed sees name only when parsing succeeded, so a
// malformed command is refused without the table and a partly written name is never read.
bool allowed(std::string_view command) {
  OperationName name;
  return parse_operation_name(command, name) && operation_allowed(name);
}

// Each case gives a command, whether it parses, and the expected parts; the failing cases cover a
// missing prefix, no bar, an empty service, an empty operation, a second bar and an upper-case
// prefix.
TEST(Permissions, ParsesOperationNames) {
  // Fields are views into literals, so the cases live as long as the test.
  struct Case {
    std::string_view command;
    bool ok;
    // Left empty for failing cases, where they are never compared.
    std::string_view service, operation;
  };
  // A hyphen in the service, as in "deep-link", is accepted: only the prefix and the bars are
  // significant to the parser.
  for (const auto& c : std::vector<Case>{{"plugin:store|get", true, "store", "get"},
                                         {"plugin:deep-link|get_current", true, "deep-link", "get_current"},
                                         {"set_dock_badge", false, "", ""},
                                         {"plugin:store", false, "", ""},
                                         {"plugin:|get", false, "", ""},
                                         {"plugin:store|", false, "", ""},
                                         {"plugin:store|get|x", false, "", ""},
                                         {"PLUGIN:store|get", false, "", ""}}) {
    // A fresh OperationName per case, so parts left by an earlier case cannot satisfy a later
    // comparison.
    OperationName name;
    // Streaming the command names the failing case in the test output.
    EXPECT_EQ(parse_operation_name(c.command, name), c.ok) << c.command;
    // Parts are compared only on success, since parse_operation_name may leave name partly written
    // when it returns false.
    if (c.ok) {
      // string_view compares by content, so the parts must equal the expected text, not point to
      // the same storage.
      EXPECT_EQ(name.service, c.service);
      EXPECT_EQ(name.operation, c.operation);
    }
  }
}

// Mirrors the table entry for entry, so adding or removing a grant should change this list too;
// services granted with "*" have no list of operations, so they are checked with sample names such
// as "menu|new" and "resources|close", which pass for any operation.
TEST(Permissions, GrantsEveryOperationOfTheTable) {
  // Listed without the "plugin:" prefix, which the loop adds.
  const std::vector<std::string> granted{"app|name",
                                         "app|version",
                                         "app|identifier",
                                         "app|bundle_type",
                                         "app|library_version",
                                         "app|register_listener",
                                         "app|remove_listener",
                                         "app|supports_multiple_windows",
                                         "event|listen",
                                         "event|unlisten",
                                         "event|emit",
                                         "event|emit_to",
                                         "window|title",
                                         "window|inner_size",
                                         "window|outer_size",
                                         "window|inner_position",
                                         "window|outer_position",
                                         "window|scale_factor",
                                         "window|current_monitor",
                                         "window|primary_monitor",
                                         "window|monitor_from_point",
                                         "window|available_monitors",
                                         "window|cursor_position",
                                         "window|theme",
                                         "window|is_fullscreen",
                                         "window|is_minimized",
                                         "window|is_maximized",
                                         "window|is_focused",
                                         "window|is_decorated",
                                         "window|is_resizable",
                                         "window|is_maximizable",
                                         "window|is_minimizable",
                                         "window|is_closable",
                                         "window|is_visible",
                                         "window|is_enabled",
                                         "window|is_always_on_top",
                                         "window|activity_name",
                                         "window|scene_identifier",
                                         "window|start_dragging",
                                         "window|internal_toggle_maximize",
                                         "window|unminimize",
                                         "window|show",
                                         "window|set_focus",
                                         "webview|get_all_webviews",
                                         "webview|webview_position",
                                         "webview|webview_size",
                                         "webview|internal_toggle_devtools",
                                         "menu|new",
                                         "menu|append",
                                         "tray|new",
                                         "tray|set_tooltip",
                                         "image|from_bytes",
                                         "path|resolve_directory",
                                         "resources|close",
                                         "store|load",
                                         "store|get_store",
                                         "store|get",
                                         "store|set",
                                         "store|has",
                                         "store|delete",
                                         "store|clear",
                                         "store|reset",
                                         "store|keys",
                                         "store|values",
                                         "store|entries",
                                         "store|length",
                                         "store|reload",
                                         "store|save",
                                         "notification|notify",
                                         "notification|show",
                                         "notification|batch",
                                         "notification|cancel",
                                         "notification|permission_state",
                                         "notification|request_permission",
                                         "notification|is_permission_granted",
                                         "notification|get_active",
                                         "notification|get_pending",
                                         "notification|create_channel",
                                         "notification|delete_channel",
                                         "notification|list_channels",
                                         "notification|register_action_types",
                                         "notification|register_listener",
                                         "notification|remove_active",
                                         "updater|check",
                                         "updater|download",
                                         "updater|install",
                                         "updater|download_and_install",
                                         "process|exit",
                                         "process|restart",
                                         "opener|open",
                                         "deep-link|get_current",
                                         "log|log"};
  // Prefixing here keeps the list readable: "store|get" is checked as "plugin:store|get", and the
  // bare name is streamed on failure.
  for (const auto& op : granted) EXPECT_TRUE(allowed("plugin:" + op)) << op;
}

// Every command here is well formed, so each refusal comes from the table: window changes absent
// from the window grants, the window-state service, deep-link registration, webview creation and
// resizing, the opener's other operations, services with no grant at all such as shell, fs, http
// and unknown, and unlisted operations of granted services such as updater, store and log, which
// shows those services are not granted with "*".
TEST(Permissions, RefusesWhatTheTableLeavesOut) {
  for (std::string_view command : {"plugin:window|close",
                                   "plugin:window|destroy",
                                   "plugin:window|set_size",
                                   "plugin:window|set_position",
                                   "plugin:window|hide",
                                   "plugin:window|minimize",
                                   "plugin:window|maximize",
                                   "plugin:window|set_title",
                                   "plugin:window|set_fullscreen",
                                   "plugin:window|set_always_on_top",
                                   "plugin:window|create",
                                   "plugin:window-state|save_window_state",
                                   "plugin:window-state|restore_state",
                                   "plugin:window-state|filename",
                                   "plugin:deep-link|register",
                                   "plugin:deep-link|unregister",
                                   "plugin:deep-link|is_registered",
                                   "plugin:webview|create_webview",
                                   "plugin:webview|set_webview_size",
                                   "plugin:opener|open_path",
                                   "plugin:opener|reveal_item_in_dir",
                                   "plugin:shell|execute",
                                   "plugin:fs|read_file",
                                   "plugin:http|fetch",
                                   "plugin:updater|something_else",
                                   "plugin:store|drop_everything",
                                   "plugin:log|set_level",
                                   "plugin:unknown|x"})
    EXPECT_FALSE(allowed(command)) << command;
}

}  // namespace
}  // namespace kvor::shell
