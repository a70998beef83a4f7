#pragma once
// Verification of minisign signatures (Ed25519 through libsodium), the only thing that
// lets an update archive be installed.
#include <array>
#include <cstdint>
#include <optional>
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
  std::string detail;           // which check refused it, for the log; the page sees kSignatureFailed
  std::string trusted_comment;  // the signed comment's text, set when `ok`
};

/// Checks `data` against `signature`, the Base64 of the whole `.minisig` text: prefixes,
/// lengths, algorithm ("ED": BLAKE2b-512 prehash, legacy "Ed": raw), key id, signature and
/// global signature over (signature ‖ trusted comment), in that order.
SignatureCheck verify_minisign(std::span<const unsigned char> data, std::string_view signature, const MinisignKey& key);

/// The parts of a `.minisig` text, decoded; the error says what is malformed.
struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the data
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};
std::variant<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature);

/// Verifies only the global signature, which covers the signature and the trusted comment:
/// ok with the comment's text when `key` signed it. Needs no data, so a release's signed
/// comment can be read before its archive is downloaded.
SignatureCheck signed_comment(const MinisignSignature& signature, const MinisignKey& key);

/// BLAKE2b-512 of data fed in pieces, the digest a prehashed ("ED") signature covers.
class MinisignHasher {
 public:
  MinisignHasher();
  void update(std::string_view piece);
  std::array<unsigned char, 64> digest();

 private:
  alignas(64) unsigned char state_[384];
};

/// Checks a prehashed signature against the digest of the data (MinisignHasher), then the
/// global signature; same order and answers as verify_minisign.
SignatureCheck verify_minisign_digest(const std::array<unsigned char, 64>& digest, std::string_view signature,
                                      const MinisignKey& key);

/// The version a release's trusted comment names: "kvor <version>" exactly; nullopt for any
/// other text.
std::optional<std::string> release_version_of(std::string_view trusted_comment);

/// Strict standard Base64 (no line breaks inside); false when `text` is not exactly that.
bool base64_decode(std::string_view text, std::string& out);

}  // namespace kvor::shell
