/*
 * Tests the protocol helpers against fixed expectations: exact signatures for a private and a
 * presence subscription, that verification fails when any signed input or the auth text itself
 * changes, the shape rules for socket ids and channel names with the kind each prefix gives, and
 * that frames carry data as JSON text while event names lose one leading dot.
 */
#include "push/protocol.hpp"

#include <gtest/gtest.h>

namespace kvor::push {
namespace {

// The protocol's published authentication examples (key, secret, socket id and channels).
constexpr std::string_view kKey = "278d425bdf160c739803";
constexpr std::string_view kSecret = "7ada5a610fc98c20e325";

TEST(PushProtocol, SignsThePublishedPrivateAndPresenceExamples) {
  EXPECT_EQ(sign_subscription(kKey, kSecret, "1234.1234", "private-foobar"),
            "278d425bdf160c739803:58df8b0c36d6982b82c3ecf6b4662e34fe8c25bba48f5369f135bf843651c3a4");
  // channel_data is signed byte for byte, so reformatting this JSON would change the expected
  // signature.
  const std::string data = R"({"user_id":10,"user_info":{"name":"Mr. Channels"}})";
  EXPECT_EQ(sign_subscription(kKey, kSecret, "1234.1234", "presence-foobar", data),
            "278d425bdf160c739803:31935e7d86dba64c2a90aed31fdc61869f9b22ba9d8863bba239c03ca481bc80");
}

TEST(PushProtocol, VerifiesOnlyTheExactSignatureKeyAndSocket) {
  const auto good = sign_subscription(kKey, kSecret, "1234.1234", "private-foobar");
  EXPECT_TRUE(verify_subscription(good, kKey, kSecret, "1234.1234", "private-foobar"));
  struct Case {
    std::string auth, socket, channel, data;
  };
  // Each case differs from the good signature in exactly one input; the other-key case keeps the
  // valid hex and swaps only the prefix, and the truncated one drops the final hex digit.
  for (const auto& c : std::vector<Case>{
           {good, "1234.1235", "private-foobar", ""},                                     // another socket
           {good, "1234.1234", "private-foobaz", ""},                                     // another channel
           {good, "1234.1234", "private-foobar", "{}"},                                   // data added
           {"other:" + good.substr(kKey.size() + 1), "1234.1234", "private-foobar", ""},  // another key
           {good.substr(0, good.size() - 1), "1234.1234", "private-foobar", ""},          // truncated
           {"no-colon", "1234.1234", "private-foobar", ""},
           {"", "1234.1234", "private-foobar", ""},
       })
    EXPECT_FALSE(verify_subscription(c.auth, kKey, kSecret, c.socket, c.channel, c.data)) << c.auth;
}

TEST(PushProtocol, ChecksNamesSocketIdsAndKinds) {
  EXPECT_TRUE(valid_socket_id("123.456"));
  // "1.2.3" and "1.-2" pass the dot-position check and are rejected only by the digit loop.
  for (auto bad : {"", "123", ".1", "1.", "1.2.3", "a.1", "1.-2", "1 .2"}) EXPECT_FALSE(valid_socket_id(bad)) << bad;
  EXPECT_TRUE(valid_channel_name("private-enterprise.1.user.2"));
  EXPECT_FALSE(valid_channel_name(""));
  EXPECT_FALSE(valid_channel_name("private-x y"));
  // 165 characters, one past the limit.
  EXPECT_FALSE(valid_channel_name(std::string(165, 'a')));
  EXPECT_EQ(channel_kind("private-user.1"), ChannelKind::private_channel);
  EXPECT_EQ(channel_kind("presence-enterprise.1.note.2"), ChannelKind::presence_channel);
  EXPECT_EQ(channel_kind("news"), ChannelKind::public_channel);
}

TEST(PushProtocol, FramesCarryDataAsJsonTextAndNamesWithoutTheDot) {
  auto text = frame("card.moved", Json{{"id", 1}}, "private-enterprise.1");
  auto parsed = Json::parse(text);
  EXPECT_EQ(parsed["event"], "card.moved");
  EXPECT_EQ(parsed["channel"], "private-enterprise.1");
  // data comes back as a string holding compact JSON, not as a nested object.
  EXPECT_EQ(parsed["data"], R"({"id":1})");
  EXPECT_EQ(wire_event_name(".card.moved"), "card.moved");
  EXPECT_EQ(wire_event_name("card.moved"), "card.moved");
}

}  // namespace
}  // namespace kvor::push
