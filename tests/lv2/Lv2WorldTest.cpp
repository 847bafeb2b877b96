/*
 * Checks what Lv2World reports for a path of bundles: which plug-ins are listed, how they are
 * described and which type, subtype and manufacturer codes identify them. Each test builds its own
 * world, in some cases from a path that includes bundles written by the test support, and compares
 * the list with expected values. Together they require codes that are unique, stay the same
 * whatever else is installed, and find the plug-in again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "Lv2TestSupport.h"
#include "platform/units/lv2/Lv2World.h"

using namespace units::lv2;

namespace {

// Joins the three codes as text, so a mismatch can be read in the failure message.
std::string identity(const Lv2PluginInfo& info) {
  return codeText(info.type) + "-" + codeText(info.subtype) + "-" + codeText(info.manufacturer);
}

}  // namespace

TEST(Lv2WorldTest, MdaBundleGivesItsInstrumentsAndEffectsWithUniqueCodes) {
  Lv2World world(lv2test::mdaPath());
  const std::vector<Lv2PluginInfo> plugins = world.plugins();
  EXPECT_EQ(plugins.size(), 36u);
  std::set<std::string> instruments;
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> codes;
  for (const Lv2PluginInfo& info : plugins) {
    // The second member is false when the same triple is already in the set, so a duplicate fails
    // at the plug-in that repeats it.
    EXPECT_TRUE(codes.insert({info.type, info.subtype, info.manufacturer}).second) << info.uri;
    if (info.kind == Lv2PluginInfo::Kind::Instrument) {
      instruments.insert(info.name);
      EXPECT_EQ(codeText(info.type), "aumu");
      EXPECT_TRUE(info.midiInput);
      EXPECT_EQ(info.audioOutputs, 2u) << info.name;
    } else {
      EXPECT_TRUE(codeText(info.type) == "aufx" || codeText(info.type) == "aumf") << info.name;
      EXPECT_GT(info.audioInputs, 0u);
    }
    EXPECT_EQ(info.makerName, "MDA LV2");
    EXPECT_FALSE(info.hasX11Ui);
  }
  EXPECT_EQ(instruments, (std::set<std::string>{"MDA DX10", "MDA ePiano", "MDA JX10", "MDA Piano"}));
  EXPECT_TRUE(world.collisions().empty());

  auto piano = std::find_if(plugins.begin(), plugins.end(), [](const auto& p) { return p.uri == lv2test::kPiano; });
  ASSERT_NE(piano, plugins.end());
  // The identity a project saved on another machine names.
  EXPECT_EQ(identity(*piano), "aumu-No25-kMhc");
  Lv2PluginInfo found;
  ASSERT_TRUE(world.findPlugin(piano->type, piano->subtype, piano->manufacturer, &found));
  EXPECT_EQ(found.uri, lv2test::kPiano);
  // The subtype is passed as the manufacturer here: two of the three codes match and the lookup
  // must still fail.
  EXPECT_FALSE(world.findPlugin(piano->type, piano->subtype, piano->subtype, nullptr));
}

TEST(Lv2WorldTest, CodesDoNotDependOnWhatElseIsInstalled) {
  Lv2World mdaOnly(lv2test::mdaPath());
  Lv2World everything("/usr/lib/lv2");
  std::map<std::string, std::string> all;
  for (const Lv2PluginInfo& info : everything.plugins()) all[info.uri] = identity(info);
  // A plug-in absent from the larger list gets an empty entry from operator[], which cannot equal
  // an identity because that has two dashes.
  for (const Lv2PluginInfo& info : mdaOnly.plugins()) EXPECT_EQ(all[info.uri], identity(info));
  // Plug-ins with their own X11 windows are found as such.
  bool x11 = false;
  for (const Lv2PluginInfo& info : everything.plugins()) x11 = x11 || info.hasX11Ui;
  EXPECT_TRUE(x11);
}

TEST(Lv2WorldTest, BundleWithoutItsBinaryIsListedFromItsDescription) {
  Lv2World world(lv2test::mdaPath(lv2test::writeMissingBinaryBundle()));
  const auto plugins = world.plugins();
  auto missing = std::find_if(plugins.begin(), plugins.end(), [](const auto& p) { return p.uri == lv2test::kMissingBinary; });
  ASSERT_NE(missing, plugins.end());
  EXPECT_EQ(missing->kind, Lv2PluginInfo::Kind::Instrument);
  EXPECT_EQ(missing->name, "Missing Binary");
}

TEST(Lv2WorldTest, APluginThatRequiresAFeatureThisHostLacksIsNotListed) {
  Lv2World world(lv2test::mdaPath(lv2test::writeUnstartableBundles()));
  std::vector<std::string> uris;
  for (const Lv2PluginInfo& info : world.plugins()) uris.push_back(info.uri);
  // The first URI must stay listed, which shows that the second is dropped on its own account and
  // not along with the whole folder.
  EXPECT_NE(std::find(uris.begin(), uris.end(), lv2test::kCannotStart), uris.end());
  EXPECT_EQ(std::find(uris.begin(), uris.end(), lv2test::kNeedsInstanceAccess), uris.end());
}
