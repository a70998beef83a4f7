#include "core/minisign.hpp"

#include <sodium.h>

#include <algorithm>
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
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;  // idempotent; the library's own once-only set-up
  return ready;
}

SignatureCheck refused(std::string detail) {
  return {false, std::move(detail)};
}

}  // namespace

bool base64_decode(std::string_view text, std::string& out) {
  if (!sodium_ready()) return false;
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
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
  if (!base64_decode(lines[1], raw) || raw.size() != 42 || raw.compare(0, 2, "Ed") != 0)
    return std::string{"the update public key is not an Ed25519 minisign key"};
  MinisignKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

SignatureCheck verify_minisign(std::span<const unsigned char> data, std::string_view signature,
                               const MinisignKey& key) {
  if (!sodium_ready()) return refused("libsodium could not be initialised");
  std::string text;
  if (!base64_decode(signature, text)) return refused("the signature is not Base64");
  const auto lines = lines_of(text);
  if (lines.size() != 4) return refused("the signature does not have four lines");
  if (!lines[0].starts_with(kUntrusted)) return refused("the signature's first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return refused("the signature's third line is not a trusted comment");

  std::string sig, global;
  if (!base64_decode(lines[1], sig) || sig.size() != 74) return refused("the signature line has the wrong length");
  if (!base64_decode(lines[3], global) || global.size() != 64)
    return refused("the global signature has the wrong length");

  const std::string_view algorithm(sig.data(), 2);
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return refused("unknown signature algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const unsigned char*>(sig.data() + 2)))
    return refused("the signature was made with another key");

  const auto* signature_bytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  int verdict = -1;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verdict = crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature_bytes, data.data(), data.size(), key.key.data());
  }
  if (verdict != 0) return refused("the archive's signature does not verify");

  // The global signature covers the signature and the trusted comment's text.
  std::string signed_comment(sig.data() + 10, 64);
  signed_comment.append(lines[2].substr(kTrusted.size()));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return refused("the trusted comment's signature does not verify");
  return {true, {}};
}

}  // namespace kvor::shell
