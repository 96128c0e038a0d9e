#pragma once
// Random keys, token digests and password hashes.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::backend {

// 32 random bytes as 43 URL-safe base64 characters (no padding).
std::string RandomKey();
bool IsRandomKey(std::string_view text);  // exactly the shape RandomKey produces

// What the database keeps of a token: its SHA-256 in hex.
std::string TokenDigest(std::string_view token);

// A password to type from a message: 10 letters and digits that are not easily confused (~49 bits).
std::string OneTimePassword();

// A 256-bit BLAKE2b digest of bytes given in pieces, in hex.
class ContentHash {
 public:
  ContentHash();
  void Update(const void* data, size_t size);
  std::string Hex();  // once, at the end

  struct State {
    alignas(64) unsigned char bytes[512];
  };

 private:
  State state_;
};

// argon2id in its encoded form (parameters and salt included).
std::string HashPassword(std::string_view password);
bool VerifyPassword(const std::string& encodedHash, std::string_view password);

}  // namespace orvane::backend
