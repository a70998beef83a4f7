#pragma once
#include <string_view>

namespace kvor::shell {

/// The page side of the bridge, injected at document start into the top frame only, in the
/// page's world. It defines the frozen `window.__KVOR_HOST__` ({invoke, listen}), the
/// `_blank` link rule of the URL opener and the page's notification object. Calls go as
/// {id, text: JSON.stringify({command, args})} over a message port to the channel script;
/// host events arrive through `__KVOR_HOST_EMIT__(event, payloadJson)`.
std::string_view bridge_script();

/// The other end: injected at document start into the top frame only, in the script world
/// `kBridgeWorld`, the only world where the message handler `kvorHost` exists. No script of
/// the page, in any frame, can reach that handler: only this script, on the app origin,
/// which hands the page's world one port (posted by the window to itself) and forwards
/// each call's text to the handler and the JSON text of the answer back.
std::string_view bridge_channel_script();

inline constexpr const char* kBridgeWorld = "kvor-bridge";
inline constexpr const char* kBridgeHandlerName = "kvorHost";
inline constexpr const char* kEmitFunction = "__KVOR_HOST_EMIT__";

}  // namespace kvor::shell
