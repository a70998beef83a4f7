#pragma once
// The few cryptographic primitives the server needs: random tokens and codes, hashes,
// HMAC signatures compared in constant time, version-4 UUIDs and Argon2id passwords.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvor::crypto {

/// `bytes` random bytes from the system generator, as lower-case hex.
std::string random_hex(std::size_t bytes);

/// `length` characters drawn uniformly from `alphabet`.
std::string random_code(std::size_t length, std::string_view alphabet);

/// A code of `length` decimal digits.
inline std::string random_digits(std::size_t length) {
  return random_code(length, "0123456789");
}

/// Lower-case hex SHA-256 of `data`.
std::string sha256_hex(std::string_view data);

/// Lower-case hex HMAC-SHA256 of `message` under `key`.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

/// Compares without leaking where the texts differ (the length may leak).
bool constant_time_equal(std::string_view a, std::string_view b);

/// A random RFC 4122 version-4 UUID in its 36-character form.
std::string uuid_v4();

/// True for a 36-character UUID of versions 1-5 with the RFC 4122 variant.
bool is_uuid(std::string_view text);

/// Argon2id cost; the defaults are libsodium's interactive limits.
struct PasswordCost {
  unsigned long long ops = 2;             // crypto_pwhash_OPSLIMIT_INTERACTIVE
  std::size_t mem = 64ull * 1024 * 1024;  // crypto_pwhash_MEMLIMIT_INTERACTIVE
  /// The cheapest limits libsodium accepts; for tests only.
  static PasswordCost cheapest();
};

/// An Argon2id hash in libsodium's self-describing string form.
std::string hash_password(std::string_view password, const PasswordCost& cost);

/// True when `password` matches `hash`; false for any malformed hash.
bool verify_password(std::string_view password, const std::string& hash);

}  // namespace kvor::crypto
