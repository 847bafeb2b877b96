#pragma once
// The four-character codes that name an LV2 plug-in as a unit component. The
// subtype comes from the plug-in's URI and the manufacturer from its project
// (or author) URI, so a plug-in keeps its identity text on every machine. Two
// plug-ins whose codes would meet are told apart at scan time: the one with
// the smaller URI keeps its code, the other takes the next code of its own
// sequence, so the outcome does not depend on the order of the scan.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace units::lv2 {

// Four characters out of [A-Za-z0-9], most significant byte first. Attempt 0
// is the code of the text; later attempts are further codes of the same text.
std::uint32_t printableCode(std::string_view text, unsigned attempt = 0);

// "aumu" from its code; "'\x01...'"-free text for the codes made here.
std::string codeText(std::uint32_t code);
constexpr std::uint32_t codeFromText(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

struct CodeRequest {
  std::uint32_t type = 0;
  std::string pluginUri;
  std::string makerUri;  // project URI, else an author URI or name; may be empty
};

struct AssignedCodes {
  std::uint32_t subtype = 0;
  std::uint32_t manufacturer = 0;
};

struct CodeCollision {
  std::string pluginUri;   // the plug-in that moved to another code
  std::string keptByUri;   // the plug-in that keeps the code
};

// Codes for every request, in the requests' order. Manufacturer codes never
// take a code reserved for the built-in units ("appl").
std::vector<AssignedCodes> assignCodes(const std::vector<CodeRequest>& requests,
                                       std::vector<CodeCollision>* collisions = nullptr);

}  // namespace units::lv2
