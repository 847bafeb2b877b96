/*
 * Checks how records described by a schema of properties are written to and read from property
 * lists. Two small record types cover the field kinds: numbers of several widths, a flag, text, a
 * nested record, a list of records and a free value. A full round trip comes first. The other
 * tests feed in wrong types, numbers outside a field's range and unreadable files, and expect
 * defaults to stay or no record to come back.
 */
#include <gtest/gtest.h>

#include "platform/base/Plist.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/WRLObject.h"

namespace {

struct Channel : WRLObject {
  int number = 0;
  const WRLSchema& wl_schema() const override {
    // Built on the first call and shared by all instances. That works because the schema refers to
    // members by pointer to member, not by the address of one object's field.
    static const WRLSchema s = WRLSchema().wl_addProperties({wrl::number("number", &Channel::number)});
    return s;
  }
};

struct Record : WRLObject {
  // Count, small, gain, tempo and title start at values other than zero or empty, so a test can
  // tell a default that was kept from a field that was cleared.
  std::int64_t count = 5;
  unsigned char small = 1;
  double gain = 0.25;
  float tempo = 120;
  bool flag = false;
  std::string title = "untitled";
  std::shared_ptr<Channel> channel;
  std::vector<std::shared_ptr<Channel>> channels;
  base::Value extra;
  // Left out of the schema, so it is not stored; it only counts calls of the load hook.
  int loads = 0;

  const WRLSchema& wl_schema() const override {
    static const WRLSchema s = WRLSchema().wl_addProperties({
        wrl::number("count", &Record::count),
        wrl::number("small", &Record::small),
        wrl::number("gain", &Record::gain),
        wrl::number("tempo", &Record::tempo),
        wrl::boolean("flag", &Record::flag),
        wrl::text("title", &Record::title),
        wrl::record("channel", &Record::channel),
        wrl::records("channels", &Record::channels),
        wrl::value("extra", &Record::extra),
    });
    return s;
  }

 protected:
  void wl_didLoad() override { ++loads; }
};

TEST(WRLObjectTest, RoundTripKeepsNumbersTypedAndNestingIntact) {
  Record r;
  r.setGuid("not-stored");
  r.count = 1;  // an integer that looks like a real must stay an integer
  r.gain = 1.0; // and a real that looks like an integer must stay a real
  r.tempo = 97.5f;
  r.flag = true;
  r.title = "Live set";
  r.channel = std::make_shared<Channel>();
  r.channel->number = 16;
  for (int i : {1, 2, 3}) {
    r.channels.push_back(std::make_shared<Channel>());
    r.channels.back()->number = i;
  }
  r.extra = base::Value(base::Dict{{"list", base::Array{1, 2.0, "three"}}});

  const std::string path = testsupport::makeTempFolder() + "/ProjectInfo.plist";
  ASSERT_TRUE(r.wl_writePlistPath(path));
  auto onDisk = base::readPlistFile(path);
  ASSERT_TRUE(onDisk);
  // The guid was set above but is not part of the file, which is why the record read back has an
  // empty one.
  EXPECT_FALSE(onDisk->find("guid"));
  // Looks at the file's own number types, because reading back into typed fields would hide an
  // integer stored as a real.
  EXPECT_TRUE(onDisk->find("count")->isInteger());
  EXPECT_TRUE(onDisk->find("gain")->isReal());

  auto back = WRLObject::WL_FromPlistPath<Record>(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->guid(), "");
  EXPECT_EQ(back->count, 1);
  EXPECT_DOUBLE_EQ(back->gain, 1.0);
  EXPECT_FLOAT_EQ(back->tempo, 97.5f);
  EXPECT_TRUE(back->flag);
  EXPECT_EQ(back->title, "Live set");
  ASSERT_TRUE(back->channel);
  EXPECT_EQ(back->channel->number, 16);
  ASSERT_EQ(back->channels.size(), 3u);
  EXPECT_EQ(back->channels[2]->number, 3);
  EXPECT_EQ(back->extra, r.extra);
  // The hook ran exactly once for the outer record, although nested records were loaded with it.
  EXPECT_EQ(back->loads, 1);
}

TEST(WRLObjectTest, WrongTypesAndOutOfRangeValuesKeepTheDefaults) {
  Record r;
  // Each entry fails on its own: a bad value leaves its field alone and does not stop the others.
  // 300 is above 255, the largest value of an unsigned char, so `small` stays 1.
  r.wl_fromPlist(base::Value(base::Dict{
      {"count", "seven"},
      {"small", 300},  // does not fit the field
      {"gain", base::Array{}},
      {"flag", "yes"},
      {"title", 12},
      {"channel", "not a record"},
      {"channels", base::Array{1, base::Dict{{"number", 4}}, "x"}},
  }));
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(r.small, 1);
  EXPECT_DOUBLE_EQ(r.gain, 0.25);
  EXPECT_FALSE(r.flag);
  EXPECT_EQ(r.title, "untitled");
  EXPECT_FALSE(r.channel);
  ASSERT_EQ(r.channels.size(), 1u);  // only the dictionary became a record
  EXPECT_EQ(r.channels[0]->number, 4);
  // A root that is not a dictionary is refused as a whole, and the caller learns it from the
  // result.
  EXPECT_FALSE(r.wl_fromPlist(base::Value(base::Array{})));
}

TEST(WRLObjectTest, RealsFillIntegerAndSingleFieldsOnlyWithValuesTheyHold) {
  struct Wide : WRLObject {
    std::int64_t count = 5;
    std::uint64_t kind = 7;
    float tempo = 120;
    const WRLSchema& wl_schema() const override {
      static const WRLSchema s = WRLSchema().wl_addProperties(
          {wrl::number("count", &Wide::count), wrl::number("kind", &Wide::kind), wrl::number("tempo", &Wide::tempo)});
      return s;
    }
  };
  // One stored real is offered to three fields; an expected 5, 7 or 120 is the field's default and
  // means the value was refused. For -3.75, count takes -3, kind stays 7 because an unsigned field
  // cannot hold a negative number, and tempo takes -3.75. The value 2^63 is one past the signed
  // maximum, so only count keeps its default.
  struct Row {
    const char* what;
    double stored;
    std::int64_t count;
    std::uint64_t kind;
    float tempo;
  } rows[] = {
      {"a whole real", 42.0, 42, 42, 42.0f},
      {"a fraction is truncated", -3.75, -3, 7, -3.75f},
      {"near the top of the signed range", 9.21e18, 9'210'000'000'000'000'000, 9'210'000'000'000'000'000u, 9.21e18f},
      {"just past the signed range", 0x1p63, 5, 0x8000'0000'0000'0000u, 0x1p63f},
      {"past every integer range", 0x1p64, 5, 7, 0x1p64f},
      {"beyond single precision", 1e300, 5, 7, 120.0f},
      {"below single precision", -1e300, 5, 7, 120.0f},
  };
  for (const auto& row : rows) {
    // A fresh record for each row, so a refused value is compared with the default and not with
    // the previous row's result.
    Wide w;
    w.wl_fromPlist(base::Value(base::Dict{{"count", row.stored}, {"kind", row.stored}, {"tempo", row.stored}}));
    EXPECT_EQ(w.count, row.count) << row.what;
    EXPECT_EQ(w.kind, row.kind) << row.what;
    EXPECT_FLOAT_EQ(w.tempo, row.tempo) << row.what;
  }
}

TEST(WRLObjectTest, MissingDamagedOrHostileFilesGiveNoRecordAndALogLine) {
  const std::string folder = testsupport::makeTempFolder();
  std::vector<std::string> lines;
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) {
    if (level == 2) lines.push_back(line);
  });
  // The array file is well formed but has the wrong root. The garbage text needs its length, 13,
  // because it begins with a zero byte that would otherwise end it.
  const std::pair<const char*, std::string> files[] = {
      {"truncated.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>count</key><integer>4"},
      {"array.plist", base::toXmlPlist(base::Value(base::Array{1, 2}))},
      {"garbage.plist", std::string("\0\1\2bplist00\xff\xff", 13)},
  };
  for (const auto& [name, bytes] : files) testsupport::writeTextFile(folder + "/" + name, bytes);
  EXPECT_FALSE(WRLObject::WL_FromPlistPath<Record>(folder + "/missing.plist"));
  for (const auto& [name, bytes] : files) EXPECT_FALSE(WRLObject::WL_FromPlistPath<Record>(folder + "/" + name)) << name;
  WRLLog::shared().setLineObserver(nullptr);
  // One error line for the missing file and one for each of the three bad files.
  EXPECT_EQ(lines.size(), 4u);
}

}  // namespace
