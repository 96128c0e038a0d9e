/*
 * Makes and checks the server's secrets with libsodium and the argon2 library. Keys and one-time
 * passwords come from the system-seeded random generator, tokens are reduced to a plain SHA-256,
 * and passwords go through the slow, salted argon2id. Functions that use libsodium call InitSodium
 * first, so callers need no set-up step.
 */
#include "backend/Secrets.h"

#include <argon2.h>
#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace orvane::backend {
namespace {

constexpr size_t kKeyBytes = 32;
// 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
constexpr size_t kKeyChars = 43;

// Interactive-login cost: about 19 MiB and two passes.
constexpr uint32_t kPasses = 2;
constexpr uint32_t kMemoryKiB = 19 * 1024;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

void InitSodium() {
  // The static is initialised once even when threads race to it. sodium_init returns 1 if the
  // library was already set up, hence the test for not negative.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string RandomKey() {
  InitSodium();
  unsigned char bytes[kKeyBytes];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(bytes, sizeof bytes);
  return std::string(text);
}

std::string OneTimePassword() {
  InitSodium();
  // 23 letters and 8 digits, without i, l, o, 0 and 1. Ten picks from 31 give about 49.5 bits.
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
  std::string password;
  // The minus 1 leaves out the string's terminating null, and randombytes_uniform avoids the bias
  // a plain modulo would have.
  for (int i = 0; i < 10; ++i) password += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return password;
}

// Checks length and alphabet only; passing does not show that the key was ever issued.
bool IsRandomKey(std::string_view text) {
  if (text.size() != kKeyChars) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Unsalted, so the same token gives the same 64 hex characters each time.
std::string TokenDigest(std::string_view token) {
  InitSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

// The header reserves raw bytes so that it need not include sodium.h; this stops the build if the
// library's state outgrows them.
static_assert(sizeof(crypto_generichash_state) <= sizeof(ContentHash::State), "ContentHash::State is too small");

ContentHash::ContentHash() {
  InitSodium();
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.bytes), nullptr, 0,
                          crypto_generichash_BYTES);
}

void ContentHash::Update(const void* data, size_t size) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.bytes),
                            static_cast<const unsigned char*>(data), size);
}

std::string ContentHash::Hex() {
  unsigned char digest[crypto_generichash_BYTES];
  // Finalising ends the state, so neither Update nor Hex may follow.
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.bytes), digest, sizeof digest);
  char hex[crypto_generichash_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

std::string HashPassword(std::string_view password) {
  InitSodium();
  unsigned char salt[kSaltBytes];
  // A fresh salt for each call gives equal passwords different hashes.
  randombytes_buf(salt, sizeof salt);
  std::vector<char> encoded(
      argon2_encodedlen(kPasses, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id) + 1);
  const int rc = argon2id_hash_encoded(kPasses, kMemoryKiB, kLanes, password.data(), password.size(), salt,
                                       sizeof salt, kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("password hashing failed: ") + argon2_error_message(rc));
  return std::string(encoded.data());
}

bool VerifyPassword(const std::string& encodedHash, std::string_view password) {
  if (encodedHash.empty()) return false;
  // The cost parameters and salt are read from the encoded hash, so hashes made before a change of
  // the constants above still verify.
  return argon2id_verify(encodedHash.c_str(), password.data(), password.size()) == ARGON2_OK;
}

}  // namespace orvane::backend
