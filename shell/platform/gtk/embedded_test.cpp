// The port's embedding: the executable carries the client's own notification sound byte for
// byte, and an asset table whose entries inflate to their recorded sizes.
#include "platform/gtk/embedded.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kvor::shell {
namespace {

TEST(Embedded, CarriesTheClientsNotificationSound) {
  std::ifstream in(KVOR_NOTIFICATION_SOUND_FILE, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  const auto sound = embedded::notification_sound();
  EXPECT_EQ(sound.size(), 16128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sound.data()), sound.size()), file.str());
}

TEST(Embedded, AssetTableHasTheEntryPageAndEveryEntryInflates) {
  const auto table = embedded::assets();
  ASSERT_FALSE(table.empty());
  bool has_index = false;
  for (const auto& entry : table) {
    has_index = has_index || entry.path == "index.html";
    const auto bytes = inflate_asset(entry);
    ASSERT_TRUE(bytes.has_value()) << entry.path;
    EXPECT_EQ(bytes->size(), entry.size) << entry.path;
  }
  EXPECT_TRUE(has_index);
  EXPECT_EQ(resolve_asset(table, "/no/such/page")->path, "index.html");
}

}  // namespace
}  // namespace kvor::shell
