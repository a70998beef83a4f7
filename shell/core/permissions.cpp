/*
 * Holds the main window's grant table as a constexpr array and two lookups over it:
 * parse_operation_name splits a "plugin:" command into service and operation views, and
 * operation_allowed scans the table for a matching grant. Callers parse first and consult the
 * table only on success; the views in OperationName point into the command string, so that string
 * must outlive them.
 */
#include "core/permissions.hpp"

#include <algorithm>
#include <array>

namespace kvor::shell {

namespace {

// Both fields view string literals, so the table needs no storage of its own and can be constexpr.
struct Grant {
  std::string_view service;
  std::string_view operation;  // "*": every operation of the service
};

// The capability "default" of the window "main". Anything not listed is refused: in
// particular closing, resizing, moving or hiding the window, the window-state service and
// registering URL schemes.
constexpr std::array kGrants{
    // Application
    Grant{"app", "name"},
    Grant{"app", "version"},
    Grant{"app", "identifier"},
    Grant{"app", "bundle_type"},
    Grant{"app", "library_version"},
    Grant{"app", "register_listener"},
    Grant{"app", "remove_listener"},
    Grant{"app", "supports_multiple_windows"},
    // Events
    Grant{"event", "listen"},
    Grant{"event", "unlisten"},
    Grant{"event", "emit"},
    Grant{"event", "emit_to"},
    // Window: read-only queries, dragging, maximise toggle, unminimise, show, focus
    Grant{"window", "title"},
    Grant{"window", "inner_size"},
    Grant{"window", "outer_size"},
    Grant{"window", "inner_position"},
    Grant{"window", "outer_position"},
    Grant{"window", "scale_factor"},
    Grant{"window", "current_monitor"},
    Grant{"window", "primary_monitor"},
    Grant{"window", "monitor_from_point"},
    Grant{"window", "available_monitors"},
    Grant{"window", "cursor_position"},
    Grant{"window", "theme"},
    Grant{"window", "is_fullscreen"},
    Grant{"window", "is_minimized"},
    Grant{"window", "is_maximized"},
    Grant{"window", "is_focused"},
    Grant{"window", "is_decorated"},
    Grant{"window", "is_resizable"},
    Grant{"window", "is_maximizable"},
    Grant{"window", "is_minimizable"},
    Grant{"window", "is_closable"},
    Grant{"window", "is_visible"},
    Grant{"window", "is_enabled"},
    Grant{"window", "is_always_on_top"},
    Grant{"window", "activity_name"},
    Grant{"window", "scene_identifier"},
    Grant{"window", "start_dragging"},
    Grant{"window", "internal_toggle_maximize"},
    Grant{"window", "unminimize"},
    Grant{"window", "show"},
    Grant{"window", "set_focus"},
    // Web view
    Grant{"webview", "get_all_webviews"},
    Grant{"webview", "webview_position"},
    Grant{"webview", "webview_size"},
    Grant{"webview", "internal_toggle_devtools"},
    // Menu, tray, image, path, resources: all their default operations
    Grant{"menu", "*"},
    Grant{"tray", "*"},
    Grant{"image", "*"},
    Grant{"path", "*"},
    Grant{"resources", "*"},
    // Store: all
    Grant{"store", "load"},
    Grant{"store", "get_store"},
    Grant{"store", "get"},
    Grant{"store", "set"},
    Grant{"store", "has"},
    Grant{"store", "delete"},
    Grant{"store", "clear"},
    Grant{"store", "reset"},
    Grant{"store", "keys"},
    Grant{"store", "values"},
    Grant{"store", "entries"},
    Grant{"store", "length"},
    Grant{"store", "reload"},
    Grant{"store", "save"},
    // Notification: all
    Grant{"notification", "notify"},
    Grant{"notification", "show"},
    Grant{"notification", "batch"},
    Grant{"notification", "cancel"},
    Grant{"notification", "permission_state"},
    Grant{"notification", "request_permission"},
    Grant{"notification", "is_permission_granted"},
    Grant{"notification", "get_active"},
    Grant{"notification", "get_pending"},
    Grant{"notification", "create_channel"},
    Grant{"notification", "delete_channel"},
    Grant{"notification", "list_channels"},
    Grant{"notification", "register_action_types"},
    Grant{"notification", "register_listener"},
    Grant{"notification", "remove_active"},
    // Updater
    Grant{"updater", "check"},
    Grant{"updater", "download"},
    Grant{"updater", "install"},
    Grant{"updater", "download_and_install"},
    // Process
    Grant{"process", "exit"},
    Grant{"process", "restart"},
    // URL opener
    Grant{"opener", "open"},
    // Deep link: only the start-up list
    Grant{"deep-link", "get_current"},
    // Log
    Grant{"log", "log"},
};

}  // namespace

bool parse_operation_name(std::string_view command, OperationName& out) {
  constexpr std::string_view prefix = "plugin:";
  // Case-sensitive, so "PLUGIN:store|get" fails; substr clamps its length, so a command shorter
  // than the prefix is simply a mismatch.
  if (command.substr(0, prefix.size()) != prefix) return false;
  command.remove_prefix(prefix.size());
  const auto bar = command.find('|');
  // Refuses a name with no bar, an empty service ("plugin:|get") or an empty operation
  // ("plugin:store|").
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == command.size()) return false;
  // out is written before the last check, so on a false return it may hold parts of the command
  // and must be ignored.
  out = {command.substr(0, bar), command.substr(bar + 1)};
  // Only the first bar splits, so "plugin:store|get|x" leaves operation "get|x", which contains a
  // bar and is refused.
  return out.operation.find('|') == std::string_view::npos;
}

// Linear search with exact, case-sensitive comparisons; a "*" grant matches any operation of its
// service, and a service absent from the table never matches, so "plugin:unknown|x" is refused.
bool operation_allowed(const OperationName& name) {
  return std::any_of(kGrants.begin(), kGrants.end(), [&](const Grant& g) {
    // The service must match in full, so grants for "window" never cover "window-state".
    return g.service == name.service && (g.operation == "*" || g.operation == name.operation);
  });
}

}  // namespace kvor::shell
