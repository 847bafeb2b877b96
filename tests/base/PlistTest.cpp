#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/base/Plist.h"
#include "tests/support/TestFolders.h"

namespace {

using base::Value;

TEST(PlistTest, RoundTripKeepsTypesAndNesting) {
  const Value original(base::Dict{
      {"int", 120},
      {"negative", -7},
      {"real", 120.0},
      {"third", 1.0 / 3.0},
      {"flag", true},
      {"text", "Grand Piano <&> \"é\""},
      {"bytes", base::Data{0, 1, 2, 255}},
      {"list", base::Array{1, 2.5, "x", base::Array{}, base::Dict{{"k", false}}}},
      {"record", base::Dict{{"inner", base::Dict{{"deep", 42}}}}},
  });
  auto parsed = base::parsePlist(base::toXmlPlist(original));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, original);
  EXPECT_TRUE(parsed->find("int")->isInteger());
  EXPECT_TRUE(parsed->find("real")->isReal());
  EXPECT_DOUBLE_EQ(parsed->find("third")->toReal(), 1.0 / 3.0);
}

TEST(PlistTest, HostileInputGivesNoValue) {
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  // Closing tags hidden in a comment must not pay for the nesting that follows.
  std::string commented = "<?xml version=\"1.0\"?><!--";
  for (int i = 0; i < 3000; ++i) commented += "</a>";
  commented += "--><plist version=\"1.0\">";
  for (int i = 0; i < 3000; ++i) commented += "<array>";
  std::string flood = "<plist version=\"1.0\"><array>";
  for (std::size_t i = 0; i <= base::kMaxPlistElements; ++i) flood += "<dict/>";
  flood += "</array></plist>";
  // Markup whose end only the library's reading finds: a '>' or "?>" inside
  // quotes does not end it. Each hides a nesting far deeper than the library
  // survives (it recurses when freeing), within the element bound or beyond it.
  std::string quotedEnd = "<plist version=\"1.0\">";
  for (std::size_t i = 0; i + 1 < base::kMaxPlistElements; ++i) quotedEnd += "<array a=\"/>\">";
  std::string hiddenByInstruction = "<?x \"?><!--\" ?><plist version=\"1.0\">";
  std::string hiddenByDocType = "<!DOCTYPE plist [ > <!-- ]><plist version=\"1.0\">";
  for (int i = 0; i < 1'000'000; ++i) {
    hiddenByInstruction += "<array>";
    hiddenByDocType += "<array>";
  }
  hiddenByInstruction += "-->";
  hiddenByDocType += "-->";
  const std::string cases[] = {
      quotedEnd,
      hiddenByInstruction,
      hiddenByDocType,
      commented,
      flood,
      "</array><plist version=\"1.0\"><array><array/></array></plist>",
      "",
      "not a plist at all",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
      "bplist00\x01\x02\x03",
      deep,
      // The library would abort on a NUL inside a text or key.
      "<plist version=\"1.0\"><dict><key>a&#x000;b</key><string>x</string></dict></plist>",
      "<plist version=\"1.0\"><string>a&#0;b</string></plist>",
  };
  for (const auto& bytes : cases) {
    std::string error;
    EXPECT_FALSE(base::parsePlist(bytes, &error)) << bytes.substr(0, 40);
    EXPECT_FALSE(error.empty());
  }
}

TEST(PlistTest, FileWriteIsAtomicAndReadable) {
  const std::string folder = testsupport::makeTempFolder();
  const std::string path = folder + "/a.plist";
  ASSERT_TRUE(base::writePlistFile(path, Value(base::Dict{{"x", 1}})));
  ASSERT_TRUE(base::writePlistFile(path, Value(base::Dict{{"x", 2}})));
  auto read = base::readPlistFile(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->find("x")->toInt(), 2);
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(base::writePlistFile(folder + "/missing/b.plist", Value(1)));
  EXPECT_FALSE(base::readPlistFile(folder + "/none.plist"));
}

}  // namespace

namespace {

TEST(ValueTest, RealsReadAsIntegersTruncatedAndOnlyWithinTheSignedRange) {
  struct Row {
    double real;
    std::int64_t integer;
  } rows[] = {
      {-3.75, -3},
      {9.21e18, 9'210'000'000'000'000'000},
      {-0x1p63, std::numeric_limits<std::int64_t>::min()},
      {0x1p63, -1},  // the fallback: no int64 holds it
      {std::numeric_limits<double>::quiet_NaN(), -1},
  };
  for (const auto& row : rows) EXPECT_EQ(base::Value(row.real).toInt(-1), row.integer) << row.real;
}

}  // namespace
