/*
 * Stateless helpers for the protocol: channel kinds come from name prefixes, names and socket ids
 * are checked by character set and shape, and a subscription signature is "<key>:" plus the hex
 * HMAC-SHA256 of "socket_id:channel[:channel_data]". sign_subscription and verify_subscription
 * both build that text through string_to_sign, so signing and checking agree on it; frame
 * serializes outgoing events with data nested as JSON text.
 */
#include "push/protocol.hpp"

#include "crypto/crypto.hpp"

namespace kvor::push {

ChannelKind channel_kind(std::string_view channel) {
  // rfind at position 0 only tests for a prefix; a name such as "presence" without the dash stays
  // public.
  if (channel.rfind("private-", 0) == 0) return ChannelKind::private_channel;
  if (channel.rfind("presence-", 0) == 0) return ChannelKind::presence_channel;
  return ChannelKind::public_channel;
}

bool valid_channel_name(std::string_view channel) {
  if (channel.empty() || channel.size() > 164) return false;
  for (char c : channel) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '=' || c == '@' || c == ',' || c == '.' || c == ';';
    if (!ok) return false;
  }
  return true;
}

bool valid_socket_id(std::string_view socket_id) {
  auto dot = socket_id.find('.');
  // The first dot must have digits on both sides, and the 41-character cap covers the whole id; a
  // second dot, as in "1.2.3", fails the digit loop below instead.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == socket_id.size() || socket_id.size() > 41) return false;
  for (std::size_t i = 0; i < socket_id.size(); ++i)
    if (i != dot && (socket_id[i] < '0' || socket_id[i] > '9')) return false;
  return true;
}

std::string string_to_sign(std::string_view socket_id, std::string_view channel, std::string_view channel_data) {
  std::string text;
  text.append(socket_id).append(":").append(channel);
  // Empty channel_data adds nothing, so a private subscription signs "1234.1234:private-foobar";
  // passing "{}" changes the signed text.
  if (!channel_data.empty()) text.append(":").append(channel_data);
  return text;
}

std::string sign_subscription(std::string_view key, std::string_view secret, std::string_view socket_id,
                              std::string_view channel, std::string_view channel_data) {
  return std::string{key} + ":" + crypto::hmac_sha256_hex(secret, string_to_sign(socket_id, channel, channel_data));
}

bool verify_subscription(std::string_view auth, std::string_view key, std::string_view secret,
                         std::string_view socket_id, std::string_view channel, std::string_view channel_data) {
  auto colon = auth.find(':');
  if (colon == std::string_view::npos) return false;
  // Key and hex part are compared separately, each in constant time; an auth without a colon, the
  // empty one included, fails before any HMAC is computed.
  if (!crypto::constant_time_equal(auth.substr(0, colon), key)) return false;
  const auto expected = crypto::hmac_sha256_hex(secret, string_to_sign(socket_id, channel, channel_data));
  return crypto::constant_time_equal(auth.substr(colon + 1), expected);
}

std::string frame(std::string_view event, const Json& data, std::string_view channel) {
  Json out{{"event", event}};
  if (!channel.empty()) out["channel"] = channel;
  // Non-string data is dumped as compact text, with invalid UTF-8 replaced rather than throwing:
  // {"id":1} becomes the string "{\"id\":1}".
  out["data"] = data.is_string() ? data : Json(data.dump(-1, ' ', false, Json::error_handler_t::replace));
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view wire_event_name(std::string_view event) {
  // Only one leading dot is removed: "..x" becomes ".x".
  if (!event.empty() && event.front() == '.') event.remove_prefix(1);
  return event;
}

}  // namespace kvor::push
