#pragma once
// An OpenType file made in memory from a face's tables, for faces NanoVG
// cannot load from their file (collections, faces at an index above 0).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

struct SfntTable {
  std::uint32_t tag;
  std::vector<std::uint8_t> bytes;
};

constexpr std::uint32_t sfntTag(const char (&name)[5]) {
  return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
         (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// Sum of the bytes read as big-endian 32-bit words, the last one completed with zeros.
std::uint32_t sfntChecksum(const std::uint8_t* bytes, std::size_t length);

// The table directory file: "OTTO" when a 'CFF ' table is among them, else
// version 1.0; records sorted by tag; each table padded to 4 bytes. Tables are
// copied as they are ('head' keeps its checksum adjustment). Empty for no tables.
std::vector<std::uint8_t> buildSfnt(std::vector<SfntTable> tables);

}  // namespace gfx
