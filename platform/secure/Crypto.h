#pragma once
// Random bytes and digests from OpenSSL. Safe from any thread.

#include <optional>
#include <string>

namespace secure {

// `count` bytes from the system's secure random source; empty when it fails.
std::string randomBytes(std::size_t count);
// The 32-byte SHA-256 digest.
std::string sha256(const std::string& bytes);
// Compares without leaking through its timing where the two first differ; texts
// of different lengths are unequal.
bool equalInConstantTime(const std::string& a, const std::string& b);
std::string toHex(const std::string& bytes);
std::string base64Encode(const std::string& bytes);
std::optional<std::string> base64Decode(const std::string& text);
// A random (version 4) UUID in its canonical 36-character form, lower case.
std::string makeUuid();
// True for the canonical 8-4-4-4-12 form, in either case.
bool isUuid(const std::string& text);

}  // namespace secure
