/*
 * Turns URIs into four-character component codes by hashing, and settles the clashes between
 * plug-ins. The manufacturer codes are fixed for every request first, because two plug-ins clash
 * only when type, subtype and manufacturer all match. The requests are then walked in sorted
 * order, and each one tries the successive codes of its own URI until it finds one that no other
 * URI holds.
 */
#include "platform/units/lv2/Lv2Codes.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

namespace units::lv2 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// FNV-1a, 64 bits: fixed by its definition, so codes match across builds and machines.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

constexpr std::uint32_t kReservedManufacturer = codeFromText("appl");

}  // namespace

std::uint32_t printableCode(std::string_view text, unsigned attempt) {
  std::uint64_t hash = fnv1a(text);
  // Later attempts carry the hash on over "#1", "#2" and so on, so attempt 1 equals the hash of
  // the text with "#1" appended.
  if (attempt > 0) {
    std::string salt = "#" + std::to_string(attempt);
    hash = fnv1a(salt, hash);
  }
  std::uint32_t code = 0;
  // Takes four base-62 digits of the hash, lowest first; the first one ends in the top byte. That
  // leaves 62^4 = 14,776,336 codes, so different URIs can meet.
  for (int i = 0; i < 4; ++i) {
    code = (code << 8) | static_cast<std::uint8_t>(kAlphabet[hash % kAlphabet.size()]);
    hash /= kAlphabet.size();
  }
  return code;
}

std::string codeText(std::uint32_t code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
  return text;
}

std::vector<AssignedCodes> assignCodes(const std::vector<CodeRequest>& requests,
                                       std::vector<CodeCollision>* collisions) {
  std::vector<AssignedCodes> codes(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string& maker = requests[i].makerUri;
    unsigned attempt = 0;
    std::uint32_t manufacturer = printableCode(maker);
    while (manufacturer == kReservedManufacturer) manufacturer = printableCode(maker, ++attempt);
    codes[i].manufacturer = manufacturer;
  }

  // Smallest URI first within each type and manufacturer, whatever the scan order.
  std::vector<std::size_t> order(requests.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(requests[a].type, codes[a].manufacturer, requests[a].pluginUri) <
           std::tie(requests[b].type, codes[b].manufacturer, requests[b].pluginUri);
  });

  // Maps each code triple to the index of the request that holds it; try_emplace leaves an earlier
  // holder in place.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> taken;
  for (std::size_t i : order) {
    const CodeRequest& request = requests[i];
    unsigned attempt = 0;
    for (;;) {
      std::uint32_t subtype = printableCode(request.pluginUri, attempt);
      auto [it, inserted] = taken.try_emplace({request.type, subtype, codes[i].manufacturer}, i);
      if (inserted) {
        codes[i].subtype = subtype;
        break;
      }
      // The same URI twice (one plug-in in two bundles) keeps one identity.
      if (requests[it->second].pluginUri == request.pluginUri) {
        codes[i].subtype = subtype;
        break;
      }
      // Reported once per request, naming the holder of its first code, even if later attempts
      // clash too.
      if (collisions && attempt == 0) collisions->push_back({request.pluginUri, requests[it->second].pluginUri});
      ++attempt;
    }
  }
  return codes;
}

}  // namespace units::lv2
