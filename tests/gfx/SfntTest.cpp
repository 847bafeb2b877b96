#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/gfx/FontLibrary.h"
#include "platform/gfx/Sfnt.h"

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
std::uint32_t be16(const std::vector<std::uint8_t>& b, std::size_t at) { return (std::uint32_t(b[at]) << 8) | b[at + 1]; }

std::vector<gfx::SfntTable> tablesNamed(std::initializer_list<const char*> tags) {
  std::vector<gfx::SfntTable> tables;
  std::uint8_t fill = 1;
  for (const char* tag : tags) {
    const std::uint32_t t = (std::uint32_t(std::uint8_t(tag[0])) << 24) | (std::uint32_t(std::uint8_t(tag[1])) << 16) |
                            (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint8_t(tag[3]);
    tables.push_back({t, std::vector<std::uint8_t>(4 + fill, fill)});
    ++fill;
  }
  return tables;
}

TEST(SfntTest, HeaderFieldsFollowTheTableCount) {
  struct Case {
    std::size_t n;
    std::uint32_t searchRange, entrySelector, rangeShift;
  } cases[] = {{1, 16, 0, 0}, {2, 32, 1, 0}, {3, 32, 1, 16}, {11, 128, 3, 48}, {16, 256, 4, 0}, {17, 256, 4, 16}};
  for (const auto& c : cases) {
    std::vector<gfx::SfntTable> tables;
    for (std::size_t i = 0; i < c.n; ++i) tables.push_back({std::uint32_t(0x61616161 + i), {1, 2, 3, 4}});
    const auto file = gfx::buildSfnt(tables);
    SCOPED_TRACE(c.n);
    EXPECT_EQ(be16(file, 4), c.n);
    EXPECT_EQ(be16(file, 6), c.searchRange);
    EXPECT_EQ(be16(file, 8), c.entrySelector);
    EXPECT_EQ(be16(file, 10), c.rangeShift);
    // The first table's data follows the records.
    EXPECT_EQ(be32(file, 12 + 8), 12 + 16 * c.n);
  }
}

TEST(SfntTest, RecordsAreSortedPaddedAndChecksummed) {
  // Listed out of order; 'CFF ' sorts before lower-case tags, as unsigned numbers do.
  auto tables = tablesNamed({"name", "CFF ", "head"});
  tables[0].bytes = {1, 2, 3, 4, 5};  // 5 bytes: three of padding, checksum over two words
  const auto file = gfx::buildSfnt(tables);
  ASSERT_GE(file.size(), 12u + 48u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "OTTO");
  EXPECT_EQ(be32(file, 12), gfx::sfntTag("CFF "));
  EXPECT_EQ(be32(file, 28), gfx::sfntTag("head"));
  EXPECT_EQ(be32(file, 44), gfx::sfntTag("name"));
  // 'name': length 5, checksum 0x01020304 + 0x05000000.
  EXPECT_EQ(be32(file, 44 + 4), 0x01020304u + 0x05000000u);
  EXPECT_EQ(be32(file, 44 + 12), 5u);
  const std::uint32_t nameOffset = be32(file, 44 + 8);
  EXPECT_EQ(nameOffset % 4, 0u);
  EXPECT_EQ(file.size(), nameOffset + 8u);
  for (std::size_t i = nameOffset + 5; i < file.size(); ++i) EXPECT_EQ(file[i], 0) << i;
  // Offsets follow each other through padded lengths.
  EXPECT_EQ(be32(file, 28 + 8), be32(file, 12 + 8) + 8);  // 'CFF ' has 5 bytes as well -> 8
}

TEST(SfntTest, TrueTypeOutlinesGiveVersionOne) {
  const auto file = gfx::buildSfnt(tablesNamed({"glyf", "loca", "head"}));
  EXPECT_EQ(be32(file, 0), 0x00010000u);
  EXPECT_TRUE(gfx::buildSfnt({}).empty());
}

TEST(SfntTest, RebuiltInstalledFaceLoadsWithTheSameGlyphs) {
  auto file = gfx::FontLibrary::shared().fileFor("DejaVuSans");
  ASSERT_TRUE(file);
  auto tables = gfx::FontLibrary::shared().tablesOf(*file);
  ASSERT_GT(tables.size(), 8u);
  const auto bytes = gfx::buildSfnt(tables);

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face original = nullptr, rebuilt = nullptr;
  ASSERT_EQ(FT_New_Face(library, file->path.c_str(), 0, &original), 0);
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &rebuilt), 0);
  EXPECT_EQ(rebuilt->num_glyphs, original->num_glyphs);
  EXPECT_STREQ(FT_Get_Postscript_Name(rebuilt), "DejaVuSans");
  FT_Done_Face(rebuilt);
  FT_Done_Face(original);
  FT_Done_FreeType(library);
}

TEST(FontLibraryTest, DesignFacesHaveStandIns) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"AvenirNext-Regular", "Manrope-Regular.ttf"},
               {"AvenirNext-Medium", "Manrope-Medium.ttf"},
               {"AvenirNext-DemiBold", "Manrope-SemiBold.ttf"},
               {"AvenirNext-Bold", "Manrope-Bold.ttf"},
               {"avenir next medium", "Manrope-Medium.ttf"},
               {"DejaVuSans", "DejaVuSans.ttf"}};
  for (const auto& c : cases) {
    auto file = gfx::FontLibrary::shared().fileFor(c.name);
    ASSERT_TRUE(file) << c.name;
    EXPECT_NE(file->path.find(c.file), std::string::npos) << c.name << " " << file->path;
  }
  EXPECT_FALSE(gfx::FontLibrary::shared().fileFor("NoSuchFace-Regular"));
  EXPECT_FALSE(gfx::FontLibrary::shared().fileFor(""));
}

TEST(FontLibraryTest, MetricsComeFromTheFace) {
  auto file = gfx::FontLibrary::shared().fileFor("AvenirNext-Regular");
  ASSERT_TRUE(file);
  auto metrics = gfx::FontLibrary::shared().metricsOf(*file);
  ASSERT_TRUE(metrics);
  EXPECT_GT(metrics->unitsPerEm, 0);
  EXPECT_GT(metrics->ascender, 0);
  EXPECT_LT(metrics->descender, 0);
  EXPECT_FALSE(gfx::FontLibrary::shared().metricsOf({"/nonexistent.ttf", 0}));
}

}  // namespace
