#pragma once
// Verification of minisign signatures (Ed25519 through libsodium), the only thing that
// lets an update archive be installed.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kvor::shell {

inline constexpr std::string_view kSignatureFailed = "The signature verification failed";

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

/// Reads the public key build setting: the Base64 of the whole two-line `.pub` file, whose
/// second line is base64("Ed" ‖ key id ‖ Ed25519 key). The error text says what is wrong.
std::variant<MinisignKey, std::string> parse_minisign_key(std::string_view setting);

struct SignatureCheck {
  bool ok = false;
  std::string detail;  // which check refused it, for the log; the page sees kSignatureFailed
};

/// Checks `data` against `signature`, the Base64 of the whole `.minisig` text: prefixes,
/// lengths, algorithm ("ED": BLAKE2b-512 prehash, legacy "Ed": raw), key id, signature and
/// global signature over (signature ‖ trusted comment), in that order.
SignatureCheck verify_minisign(std::span<const unsigned char> data, std::string_view signature, const MinisignKey& key);

/// Strict standard Base64 (no line breaks inside); false when `text` is not exactly that.
bool base64_decode(std::string_view text, std::string& out);

}  // namespace kvor::shell
