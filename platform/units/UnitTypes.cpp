/*
 * Converts component codes to text and compares descriptions code by code, without regard to their
 * flags.
 */
#include "platform/units/UnitTypes.h"

namespace units {

std::string fourCCText(FourCC code) {
  std::string text(4, ' ');
  // The shifts run 24, 16, 8, 0; a zero byte stays in the string, which keeps its length of 4.
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
  return text;
}

bool ComponentDescription::matches(const ComponentDescription& pattern, const ComponentDescription& candidate) {
  return (pattern.type == 0 || pattern.type == candidate.type) &&
         (pattern.subType == 0 || pattern.subType == candidate.subType) &&
         (pattern.manufacturer == 0 || pattern.manufacturer == candidate.manufacturer);
}

std::string componentIdentity(const ComponentDescription& d) {
  return fourCCText(d.type) + "-" + fourCCText(d.subType) + "-" + fourCCText(d.manufacturer);
}

}  // namespace units
