#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "platform/units/lv2/Lv2Codes.h"

using namespace units::lv2;

namespace {

// Two URIs whose first codes meet (searched, so the test needs no luck).
std::pair<std::string, std::string> collidingUris() {
  std::unordered_map<std::uint32_t, std::string> seen;
  for (int i = 0;; ++i) {
    std::string uri = "urn:tolvane:plugin:" + std::to_string(i);
    auto [it, inserted] = seen.emplace(printableCode(uri), uri);
    if (!inserted) return {it->second, uri};
  }
}

}  // namespace

TEST(Lv2CodesTest, CodesArePrintableLettersAndDigitsAndFixedByTheText) {
  for (const char* text : {"", "http://drobilla.net/plugins/mda/Piano", "urn:zamaudio:ZamComp", "\xff\xfe"}) {
    const std::string code = codeText(printableCode(text));
    ASSERT_EQ(code.size(), 4u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c); })) << code;
    EXPECT_EQ(printableCode(text), printableCode(text));
    EXPECT_NE(printableCode(text, 1), printableCode(text));
  }
  // Saved projects name plug-ins by these codes: the hash must never change.
  EXPECT_EQ(codeText(printableCode("http://drobilla.net/plugins/mda/Piano")), "No25");
  EXPECT_EQ(codeText(printableCode("http://drobilla.net/plugins/mda/")), "kMhc");
}

TEST(Lv2CodesTest, CollidingPluginsAreToldApartTheSameWayInAnyScanOrder) {
  const auto [first, second] = collidingUris();
  const std::string smaller = std::min(first, second), larger = std::max(first, second);
  const std::uint32_t aufx = codeFromText("aufx");
  for (bool reversed : {false, true}) {
    std::vector<CodeRequest> requests = {{aufx, smaller, "urn:maker"}, {aufx, larger, "urn:maker"}};
    if (reversed) std::swap(requests[0], requests[1]);
    std::vector<CodeCollision> collisions;
    const std::vector<AssignedCodes> codes = assignCodes(requests, &collisions);
    const AssignedCodes& smallCodes = codes[reversed ? 1 : 0];
    const AssignedCodes& largeCodes = codes[reversed ? 0 : 1];
    EXPECT_EQ(smallCodes.subtype, printableCode(smaller));
    EXPECT_EQ(largeCodes.subtype, printableCode(larger, 1));
    EXPECT_EQ(smallCodes.manufacturer, largeCodes.manufacturer);
    ASSERT_EQ(collisions.size(), 1u);
    EXPECT_EQ(collisions[0].pluginUri, larger);
    EXPECT_EQ(collisions[0].keptByUri, smaller);
  }
}

TEST(Lv2CodesTest, CodesMeetingAcrossTypesOrMakersAreNoCollision) {
  const auto [first, second] = collidingUris();
  std::vector<CodeCollision> collisions;
  const auto codes = assignCodes({{codeFromText("aufx"), first, "urn:maker"},
                                  {codeFromText("aumu"), second, "urn:maker"},
                                  {codeFromText("aufx"), second, "urn:other-maker"},
                                  {codeFromText("aufx"), first, "urn:maker"}},
                                 &collisions);
  EXPECT_TRUE(collisions.empty());
  EXPECT_EQ(codes[0].subtype, codes[1].subtype);
  EXPECT_EQ(codes[0].subtype, codes[2].subtype);
  // One plug-in found in two bundles keeps one identity.
  EXPECT_EQ(codes[3].subtype, codes[0].subtype);
}
