/*
 * Checks the list of sibling apps an account offers: which config entries become tiles, how their
 * names, links and collections are derived, and how icons are found or downloaded. Several tests
 * pass a JSON array to withApps and compare what otherApps then returns. The slug given to
 * configure_app_scheme must be set before the list is read, because the entry with that slug is
 * the one left out. The download test scripts a test server for the site's host and pumps until
 * the callback has run.
 */
#include <gtest/gtest.h>

#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/net/Url.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace accounttest;

}  // namespace

// GoogleTest finds PrintTo by argument type, so it stands outside the unnamed namespace. A failed
// comparison then shows the fields.
void PrintTo(const AmbrelOtherApp& a, std::ostream* os) {
  *os << "{" << a.slug << ", " << a.name << ", " << a.url << ", " << a.soon << ", " << a.collection << "}";
}

namespace {

class AmbrelOtherAppsTest : public ::testing::Test {
 protected:
  // Replaces the whole config at each call and returns the account, so a test can chain otherApps.
  // Unparsable JSON is reported with its text but does not stop the test.
  AmbrelAccount& withApps(const std::string& appsJson) {
    auto config = AmbrelConfig::fromJSON("{\"apps\":" + appsJson + "}");
    EXPECT_TRUE(config) << appsJson;
    account.setConfig(config);
    return account;
  }
  static std::vector<std::string> names(const std::vector<AmbrelOtherApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.name);
    return out;
  }

  // Declaration order matters: own is built from store and account from own, and destruction runs
  // the other way round.
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  AmbrelAccount account{own.context()};
};

TEST_F(AmbrelOtherAppsTest, WithoutAppsTheBuiltInTableLeavesThisProgramOut) {
  account.configure_app_scheme("tolvane", "tolvane");
  for (const char* config : {"", "{}", R"({"apps":[]})", R"({"apps":null})"}) {
    // An empty entry sets no config, so that pass reads the account as it was constructed. The
    // others parse but name no app, and fall back to the same table.
    if (*config) account.setConfig(AmbrelConfig::fromJSON(config));
    const auto apps = account.otherApps();
    EXPECT_EQ(apps.size(), 20u) << config;
    for (const auto& a : apps) {
      EXPECT_NE(a.slug, "tolvane");
      EXPECT_TRUE(AmbrelOtherApp::isOpenable(a.url)) << a.url;
    }
    EXPECT_TRUE(std::is_sorted(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
  }
  EXPECT_EQ(account.otherApps().front().name, "Chordwell");
}

TEST_F(AmbrelOtherAppsTest, EntriesBecomeTiles) {
  account.configure_app_scheme("tolvane", "tolvane");
  const auto apps = withApps(R"([
    {"slug":"tolvane","name":"Tolvane","platforms":["mac"]},
    {"slug":"chordwell","name":"Ambrel Vurid Chordwell for Logic Pro","platforms":["ios"]},
    {"slug":"new-thing","kind":"app"},
    {"slug":"fx-one","name":"Ambrel Vurid ","kind":"App","platforms":[]},
    {"slug":"fx-two","name":"Two for Logic Pro","collection":"mixing-tools"}])").otherApps();
  // Five entries, four tiles: the one whose slug is this program's own is dropped.
  ASSERT_EQ(apps.size(), 4u);
  // Sorted by name regardless of case, so "new-thing" precedes "Two". The "Ambrel Vurid " prefix
  // and " for Logic Pro" suffix are cut, but a name that is only the prefix stays whole, and a
  // missing name becomes the slug. Kind "app" gives "apps" while "App" falls to "effects"; an
  // explicit collection wins.
  const std::vector<AmbrelOtherApp> expected = {
      {"fx-one", "Ambrel Vurid ", "https://ambrelmusic.com/apps/fx-one/", true, "effects"},
      {"chordwell", "Chordwell", "https://apps.apple.com/app/id6450000002", false, "effects"},
      {"new-thing", "new-thing", "https://ambrelmusic.com/apps/new-thing/", true, "apps"},
      {"fx-two", "Two", "https://ambrelmusic.com/apps/fx-two/", true, "mixing-tools"},
  };
  EXPECT_EQ(apps, expected);
  // The store entry of the other platform does not apply here.
  EXPECT_EQ(withApps(R"([{"slug":"scaleboard","name":"S"}])").otherApps().front().url,
            "https://ambrelmusic.com/apps/scaleboard/");
}

TEST_F(AmbrelOtherAppsTest, OnlyThisProgramLeavesAnEmptyList) {
  account.configure_app_scheme("tolvane", "tolvane");
  EXPECT_TRUE(withApps(R"([{"slug":"tolvane","name":"Tolvane"}])").otherApps().empty());
}

TEST_F(AmbrelOtherAppsTest, SortsLikeAFileBrowserAndKeepsTiesInOrder) {
  const auto apps = withApps(R"([
    {"slug":"a10","name":"Meter 10"},{"slug":"a9","name":"Meter 9"},{"slug":"b","name":"beta"},
    {"slug":"c","name":"Alpha"},{"slug":"d","name":"Gamma"},{"slug":"e1","name":"Same"},{"slug":"e2","name":"same"}])")
                        .otherApps();
  // Digits compare as numbers, so 9 comes before 10. "Same" and "same" count as equal and keep the
  // config's order, e1 before e2.
  EXPECT_EQ(names(apps), (std::vector<std::string>{"Alpha", "beta", "Gamma", "Meter 9", "Meter 10", "Same", "same"}));
}

TEST_F(AmbrelOtherAppsTest, UnsafeSlugsAreLeftOut) {
  const auto apps = withApps(R"([
    {"slug":"ok-1"},{"slug":"../etc"},{"slug":"a/b"},{"slug":"a b"},{"slug":"UPPER"},{"slug":""},
    {"slug":"%2e%2e"},{"slug":"%2Fx"},{"slug":"caf%C3%A9"},{"slug":"x?y=1"},{"slug":"%zz"}])")
                        .otherApps();
  std::vector<std::string> slugs;
  for (const auto& a : apps) slugs.push_back(a.slug);
  // Escapes are judged by what they decode to: "%2e%2e" is ".." and "%2Fx" is "/x", both refused,
  // while the escaped "é" passes. "%zz" is no valid escape.
  EXPECT_EQ(slugs, (std::vector<std::string>{"caf%C3%A9", "ok-1"}));
}

TEST_F(AmbrelOtherAppsTest, IconsAndTitles) {
  AmbrelOtherApp shipped{"tuner", "Tuner", "https://ambrelmusic.com/apps/tuner/", false, "analyzers"};
  EXPECT_EQ(shipped.iconName(), "AmbrelApp-tuner");
  ASSERT_TRUE(shipped.bundledIconPath());
  EXPECT_EQ(AmbrelOtherApp::bundledIcons().size(), 15u);
  for (const auto& slug : AmbrelOtherApp::bundledIcons()) {
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_TRUE((AmbrelOtherApp{slug, slug, "", false, "apps"}.bundledIconPath())) << slug;
  }
  AmbrelOtherApp remote{"new-thing", "New", "https://ambrelmusic.com/apps/new-thing/", true, "apps"};
  EXPECT_FALSE(remote.iconName());
  EXPECT_EQ(remote.iconURL(), "https://ambrelmusic.com/img/icons/new-thing.png");

  const std::pair<const char*, const char*> titles[] = {
      {"apps", "Apps"}, {"eq-mastering", "EQ & Mastering"}, {"mixing-tools", "Mixing Tools"}, {"a--b", "A B"},
      {"", ""},         {"eq", "Eq"},                       {"Apps", "Apps"},                 {"-x-", "X"}};
  // Dashes separate words and empty pieces vanish, so "a--b" gives "A B" and "-x-" gives "X". "eq"
  // alone becomes "Eq", so "EQ & Mastering" does not come from that rule.
  for (const auto& [key, title] : titles) EXPECT_EQ(AmbrelOtherApp::title_of(key), title) << key;
  EXPECT_EQ(AmbrelOtherApp::collectionOrder(),
            (std::vector<std::string>{"apps", "analyzers", "dynamics", "eq-mastering", "effects"}));
}

TEST_F(AmbrelOtherAppsTest, LinksOpenOnlyHttps) {
  for (const char* bad : {"http://ambrelmusic.com/", "file:///etc/passwd", "javascript:alert(1)", "HTTPS://x.test/", ""}) {
    EXPECT_FALSE(AmbrelOtherApp::isOpenable(bad)) << bad;
  }
  EXPECT_TRUE(AmbrelOtherApp::isOpenable("https://ambrelmusic.com/apps/x/"));
}

TEST_F(AmbrelOtherAppsTest, DownloadedIconsArePngsWithinTheLimit) {
  testsupport::AccountTestServer site(*net::urlHost(AmbrelSettings::siteURL));
  const std::string png = testsupport::readTextFile(*AmbrelOtherApp{"tuner", "", ""}.bundledIconPath());
  std::string huge = png;
  // One byte over the limit with the start of a real PNG, so size alone must cause the refusal.
  huge.resize(AmbrelAccount::kMaxIconBytes + 1, 'x');
  const struct {
    const char* name;
    testsupport::ScriptedAnswer answer;
    bool loads;
  } cases[] = {
      {"a png", {200, png, "image/png", {}, false, {}}, true},
      {"too large", {200, huge, "image/png", {}, false, {}}, false},
      {"not a png", {200, "<html>nope</html>", "text/html", {}, false, {}}, false},
      {"missing", {404, png, "image/png", {}, false, {}}, false},
  };
  const AmbrelOtherApp app{"new-thing", "New", "https://ambrelmusic.com/apps/new-thing/", true, "apps"};
  for (const auto& c : cases) {
    site.script("GET", "img/icons/new-thing.png", c.answer);
    // A failed load also calls back, with no bytes, so completion needs a flag apart from the
    // icon.
    bool done = false;
    std::optional<std::string> icon;
    account.loadIcon(app, [&](std::optional<std::string> bytes) {
      icon = std::move(bytes);
      done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; })) << c.name;
    EXPECT_EQ(icon.has_value(), c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(*icon, png);
    }
  }
  // An unsafe slug asks for nothing.
  bool done = false;
  account.loadIcon({"../x", "X", "", true, "apps"}, [&](std::optional<std::string> bytes) {
    EXPECT_FALSE(bytes);
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // One request for each of the four cases; the refused slug added none.
  EXPECT_EQ(site.requests().size(), 4u);
}

}  // namespace
