/*
 * Serialises font tables into one byte vector: a 12-byte header, a 16-byte directory record per
 * table, then the padded table data. Directory and data are built side by side in one pass and
 * joined at the end, which works because the directory's size follows from the table count alone.
 */
#include "platform/gfx/Sfnt.h"

#include <algorithm>

namespace gfx {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

}  // namespace

std::uint32_t sfntChecksum(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t word = 0;
    // Bytes 01 02 03 04 05 sum as 0x01020304 + 0x05000000 = 0x06020304; the sum wraps at 32 bits.
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? bytes[i + k] : 0);
    sum += word;
  }
  return sum;
}

std::vector<std::uint8_t> buildSfnt(std::vector<SfntTable> tables) {
  if (tables.empty()) return {};
  constexpr std::uint32_t kCFF = sfntTag("CFF ");
  const bool cff = std::any_of(tables.begin(), tables.end(), [](const SfntTable& t) { return t.tag == kCFF; });
  const auto n = static_cast<std::uint32_t>(tables.size());
  std::uint32_t entrySelector = 0;
  while ((2u << entrySelector) <= n) ++entrySelector;
  // For 10 tables entrySelector is 3, so searchRange is 128 and the last header field 160 - 128 =
  // 32.
  const std::uint32_t searchRange = 16u << entrySelector;

  std::vector<std::uint8_t> out;
  if (cff) {
    out.insert(out.end(), {'O', 'T', 'T', 'O'});
  } else {
    put32(out, 0x00010000);
  }
  put16(out, n);
  put16(out, searchRange);
  put16(out, entrySelector);
  put16(out, (16 * n - searchRange) & 0xFFFF);

  std::stable_sort(tables.begin(), tables.end(), [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
  std::vector<std::uint8_t> data;
  const std::uint32_t dataStart = 12 + 16 * n;
  for (const auto& table : tables) {
    put32(out, table.tag);
    put32(out, sfntChecksum(table.bytes.data(), table.bytes.size()));
    // Offsets count from the start of the file, hence dataStart; the length after it leaves out
    // the padding.
    put32(out, dataStart + static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(table.bytes.size()));
    data.insert(data.end(), table.bytes.begin(), table.bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace gfx
