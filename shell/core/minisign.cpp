/*
 * Parses minisign public keys and signatures, each handed over as a whole file wrapped in Base64,
 * and checks data against them with libsodium's Ed25519. verify_minisign and
 * verify_minisign_digest parse the signature, compare key ids and verify the data's signature:
 * over a BLAKE2b-512 digest for the "ED" form, over the raw bytes for "Ed". finish then checks the
 * global signature over signature bytes plus trusted comment, and only that success returns the
 * comment. MinisignHasher builds the digest piece by piece, and release_version_of reads a version
 * out of a comment.
 */
#include "core/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace kvor::shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a text, each without its line end; a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text ending in '\n' leaves nothing to read, so no trailing empty line is added; "a\n\nb"
    // still yields an empty middle line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;  // idempotent; the library's own once-only set-up
  return ready;
}

// A failed check carrying only the reason, with no comment.
SignatureCheck refused(std::string detail) {
  return {false, std::move(detail), {}};
}

}  // namespace

bool base64_decode(std::string_view text, std::string& out) {
  if (!sodium_ready()) return false;
  // Every 4 characters decode to at most 3 bytes, plus 3 spare for a partial last group: 56
  // characters get 45 bytes.
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, decoding stops at the first non-Base64 character; requiring end to
  // reach the last character refuses anything after the Base64, such as a trailing newline.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(length);
  return true;
}

std::variant<MinisignKey, std::string> parse_minisign_key(std::string_view setting) {
  std::string file;
  if (setting.empty()) return std::string{"no update public key is configured"};
  if (!base64_decode(setting, file)) return std::string{"the update public key is not Base64"};
  const auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::string{"the update public key is not a minisign public key file"};
  std::string raw;
  // A key line decodes to 42 bytes: the algorithm "Ed", an 8-byte key id at offset 2, and the
  // 32-byte public key at offset 10.
  if (!base64_decode(lines[1], raw) || raw.size() != 42 || raw.compare(0, 2, "Ed") != 0)
    return std::string{"the update public key is not an Ed25519 minisign key"};
  MinisignKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

std::variant<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature) {
  if (!sodium_ready()) return std::string{"libsodium could not be initialised"};
  std::string text;
  if (!base64_decode(signature, text)) return std::string{"the signature is not Base64"};
  const auto lines = lines_of(text);
  // Expected order: untrusted comment, signature line, trusted comment, global signature; an extra
  // blank line in the middle gives five lines and is refused.
  if (lines.size() != 4) return std::string{"the signature does not have four lines"};
  if (!lines[0].starts_with(kUntrusted)) return std::string{"the signature's first line is not an untrusted comment"};
  if (!lines[2].starts_with(kTrusted)) return std::string{"the signature's third line is not a trusted comment"};

  std::string sig, global;
  // 74 bytes are the 2-byte algorithm, 8-byte key id and 64-byte signature; the global signature
  // is a bare 64-byte signature.
  if (!base64_decode(lines[1], sig) || sig.size() != 74) return std::string{"the signature line has the wrong length"};
  if (!base64_decode(lines[3], global) || global.size() != 64)
    return std::string{"the global signature has the wrong length"};
  const std::string_view algorithm(sig.data(), 2);
  MinisignSignature out;
  out.prehashed = algorithm == "ED";
  if (!out.prehashed && algorithm != "Ed") return std::string{"unknown signature algorithm"};
  std::copy_n(sig.begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig.begin() + 10, 64, out.signature.begin());
  // The comment is only read here; nothing vouches for it until signed_comment succeeds.
  out.trusted_comment = lines[2].substr(kTrusted.size());
  std::copy_n(global.begin(), 64, out.global_signature.begin());
  return out;
}

SignatureCheck signed_comment(const MinisignSignature& signature, const MinisignKey& key) {
  if (signature.key_id != key.key_id) return refused("the signature was made with another key");
  // The global signature covers the 64 signature bytes followed by the comment text, binding the
  // comment to this signature.
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  covered.append(signature.trusted_comment);
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                  key.key.data()) != 0)
    return refused("the trusted comment's signature does not verify");
  return {true, {}, signature.trusted_comment};
}

namespace {

// The checks after the data's own signature: the global signature over the comment.
SignatureCheck finish(const MinisignSignature& parsed, int verdict, const MinisignKey& key) {
  if (verdict != 0) return refused("the archive's signature does not verify");
  return signed_comment(parsed, key);
}

}  // namespace

SignatureCheck verify_minisign(std::span<const unsigned char> data, std::string_view signature,
                               const MinisignKey& key) {
  auto parsed = parse_minisign_signature(signature);
  if (auto* error = std::get_if<std::string>(&parsed)) return refused(*error);
  const auto& sig = std::get<MinisignSignature>(parsed);
  // The key id is compared before any signature check, so a wrong key gets its own reason.
  if (sig.key_id != key.key_id) return refused("the signature was made with another key");
  int verdict = -1;
  // The "ED" form signs the BLAKE2b-512 digest of the data, not the data itself.
  if (sig.prehashed) {
    MinisignHasher hasher;
    hasher.update({reinterpret_cast<const char*>(data.data()), data.size()});
    const auto digest = hasher.digest();
    verdict = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  return finish(sig, verdict, key);
}

SignatureCheck verify_minisign_digest(const std::array<unsigned char, 64>& digest, std::string_view signature,
                                      const MinisignKey& key) {
  auto parsed = parse_minisign_signature(signature);
  if (auto* error = std::get_if<std::string>(&parsed)) return refused(*error);
  const auto& sig = std::get<MinisignSignature>(parsed);
  // A digest can only meet the "ED" form; an "Ed" signature covers raw bytes that are not at hand
  // here.
  if (!sig.prehashed) return refused("the signature does not cover a digest (legacy algorithm)");
  if (sig.key_id != key.key_id) return refused("the signature was made with another key");
  const int verdict = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  return finish(sig, verdict, key);
}

MinisignHasher::MinisignHasher() {
  // The hash state lives in the byte buffer state_, cast at every call; the asserts hold that it
  // fits and that 64 bytes is the largest output.
  static_assert(sizeof(crypto_generichash_state) <= sizeof(state_));
  static_assert(crypto_generichash_BYTES_MAX == 64);
  sodium_ready();
  // No key and 64-byte output give the digest that the "ED" form signs.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, 64);
}

void MinisignHasher::update(std::string_view piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_),
                            reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

std::array<unsigned char, 64> MinisignHasher::digest() {
  std::array<unsigned char, 64> out{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), out.data(), out.size());
  return out;
}

std::optional<std::string> release_version_of(std::string_view trusted_comment) {
  constexpr std::string_view kPrefix = "kvor ";
  if (!trusted_comment.starts_with(kPrefix)) return std::nullopt;
  const std::string_view version = trusted_comment.substr(kPrefix.size());
  // "kvor 1.2.3-beta+build" yields "1.2.3-beta+build"; an empty version, one over 64 characters,
  // or one with a space or other character yields nothing.
  if (version.empty() || version.size() > 64) return std::nullopt;
  for (char c : version)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) return std::nullopt;
  return std::string{version};
}

}  // namespace kvor::shell
