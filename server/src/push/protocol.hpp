#pragma once
// Pure pieces of the Pusher Channels protocol (version 7): frame building, channel name
// and socket id checks, and the subscription signature.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kvor::push {

using Json = nlohmann::json;

enum class ChannelKind { public_channel, private_channel, presence_channel };

/// The kind a channel name announces by its prefix.
ChannelKind channel_kind(std::string_view channel);

/// Channel names the protocol allows: 1 to 164 characters of [-A-Za-z0-9_=@,.;].
bool valid_channel_name(std::string_view channel);

/// Socket ids look like "123.456".
bool valid_socket_id(std::string_view socket_id);

/// The text the app secret signs for a subscription.
std::string string_to_sign(std::string_view socket_id, std::string_view channel, std::string_view channel_data = {});

/// "<key>:<hex HMAC-SHA256>" for a subscription.
std::string sign_subscription(std::string_view key, std::string_view secret, std::string_view socket_id,
                              std::string_view channel, std::string_view channel_data = {});

/// Checks an "auth" field against the app key and secret, in constant time.
bool verify_subscription(std::string_view auth, std::string_view key, std::string_view secret,
                         std::string_view socket_id, std::string_view channel, std::string_view channel_data = {});

/// One server-to-client frame; `data` is sent as JSON text, as the protocol prescribes.
std::string frame(std::string_view event, const Json& data, std::string_view channel = {});

/// An event name as sent on the wire: without the leading dot the client tolerates.
std::string_view wire_event_name(std::string_view event);

}  // namespace kvor::push
