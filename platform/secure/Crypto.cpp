/*
 * Wraps OpenSSL's random source, SHA-256 and base64 for byte strings held in std::string, and adds
 * hex and UUID text on top. The functions keep no state between calls. Failure shows in the return
 * value, as an empty string or nullopt, so callers must check it before using the result.
 */
#include "platform/secure/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>

namespace secure {

std::string randomBytes(std::size_t count) {
  std::string out(count, '\0');
  // RAND_bytes returns 1 on success. The empty result of a failure looks the same as a count of 0,
  // so callers compare the size, as makeUuid() does.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) return {};
  return out;
}

std::string sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool equalInConstantTime(const std::string& a, const std::string& b) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both;
  // the length itself is not hidden.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string toHex(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string base64Encode(const std::string& bytes) {
  // Each 3 bytes or part of them give 4 characters, plus one for the NUL that EVP_EncodeBlock
  // writes. For 4 bytes that is 9, and the resize to n leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') size--;
  // "TQ==" decodes to n = 3, and its two "=" bring the size down to 1.
  if (text.size() >= 2 && text[text.size() - 2] == '=') size--;
  out.resize(size);
  return out;
}

std::string makeUuid() {
  std::string bytes = randomBytes(16);
  if (bytes.size() != 16) return {};
  // Keeps the low four bits: 0xA7 becomes 0x47, so the third group begins with 4.
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  const std::string hex = toHex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// Checks the form alone, not the version or variant bits, so an all-zero UUID passes.
bool isUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace secure
