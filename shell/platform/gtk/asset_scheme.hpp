#pragma once
#include <webkit2/webkit2.h>

namespace kvor::shell::gtk {

inline constexpr const char* kAppScheme = "kvor-app";

/// Registers kvor-app:// on the context, serving the embedded web client. Must run
/// before the first load.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace kvor::shell::gtk
