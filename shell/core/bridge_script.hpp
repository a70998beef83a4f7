#pragma once
#include <string_view>

namespace kvor::shell {

/// The page side of the bridge, injected at document start into the top frame only.
/// It defines the frozen `window.__KVOR_HOST__` ({invoke, listen}), the `_blank` link
/// rule of the URL opener and the page's notification object. It posts
/// JSON.stringify({command, args}) to the message handler `kvorHost` and expects the JSON
/// text of the answer back; host events arrive through `__KVOR_HOST_EMIT__(event, payloadJson)`.
std::string_view bridge_script();

inline constexpr const char* kBridgeHandlerName = "kvorHost";
inline constexpr const char* kEmitFunction = "__KVOR_HOST_EMIT__";

}  // namespace kvor::shell
