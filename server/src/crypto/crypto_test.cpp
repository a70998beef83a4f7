/*
 * Checks the primitives against fixed expectations. HMAC is compared with vectors from a push
 * protocol's documentation, and UUIDs are checked for format and for rejecting malformed text.
 * Argon2id hashes must round-trip at the cheapest cost. Random tokens and codes are checked for
 * size and alphabet, and SHA-256 against a known digest.
 */
#include "crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kvor::crypto {
namespace {

TEST(Crypto, HmacMatchesTheChannelProtocolsPublishedVectors) {
  // The push protocol's documentation signs with key 278d425bdf160c739803 and this secret.
  const std::string secret = "7ada5a610fc98c20e325";
  // Any change in how the key or message bytes reach HMAC would change these digests.
  EXPECT_EQ(hmac_sha256_hex(secret, "1234.1234:private-foobar"),
            "58df8b0c36d6982b82c3ecf6b4662e34fe8c25bba48f5369f135bf843651c3a4");
  // The raw string keeps the JSON quotes unescaped, so the signed message matches the documented
  // one byte for byte.
  EXPECT_EQ(hmac_sha256_hex(secret, R"(1234.1234:presence-foobar:{"user_id":10,"user_info":{"name":"Mr. Channels"}})"),
            "31935e7d86dba64c2a90aed31fdc61869f9b22ba9d8863bba239c03ca481bc80");
}

TEST(Crypto, UuidsAreVersionFourAndTheCheckRefusesOthers) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = uuid_v4();
    EXPECT_TRUE(is_uuid(id)) << id;
    EXPECT_EQ(id[14], '4');
    seen.insert(id);
  }
  // Fifty distinct results from fifty calls show the random bytes differ between calls.
  EXPECT_EQ(seen.size(), 50u);
  // Each bad input fails a different check: empty, wrong length, version 0, variant c, no hyphens,
  // a non-hex 'g', and text that looks like SQL.
  for (auto bad : {"", "not-a-uuid", "123e4567-e89b-02d3-a456-426614174000", "123e4567-e89b-42d3-c456-426614174000",
                   "123e4567e89b42d3a456426614174000xxxx", "123e4567-e89b-42d3-a456-42661417400g", "' OR 1=1 --"})
    EXPECT_FALSE(is_uuid(bad)) << bad;
}

TEST(Crypto, PasswordsHashWithArgon2idAndVerify) {
  // The cheapest cost keeps the test fast. The cost does not change the "$argon2id$" prefix
  // checked next.
  auto hash = hash_password("s3cret-pass", PasswordCost::cheapest());
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(verify_password("s3cret-pass", hash));
  // Differs from the password only in the case of its last letter.
  EXPECT_FALSE(verify_password("s3cret-pasS", hash));
  EXPECT_FALSE(verify_password("s3cret-pass", "garbage"));
  EXPECT_FALSE(verify_password("s3cret-pass", ""));
}

TEST(Crypto, TokensCodesAndComparison) {
  EXPECT_EQ(random_hex(32).size(), 64u);
  EXPECT_NE(random_hex(32), random_hex(32));
  auto code = random_digits(6);
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kvor::crypto
