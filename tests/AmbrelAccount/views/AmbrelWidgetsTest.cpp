/*
 * Tests the list of other apps, the opening of web addresses and a few small shared widgets.
 * Sorting, column widths and icon decoding are checked as plain functions, and the widgets are
 * shown, clicked and resized in an event loop. Addresses go to a handler that records them, so a
 * click can be checked without starting a browser.
 */
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "AmbrelAccount/views/AmbrelMoreApps.h"
#include "AmbrelAccount/views/AmbrelURLOpener.h"
#include "AmbrelAccount/views/AmbrelWidgets.h"
#include "tests/AmbrelAccount/views/ViewTestSupport.h"

namespace {

// The slug also serves as the second field and as part of the address, so a test can work out the
// address a tile should open.
AmbrelOtherApp app(const std::string& slug, const std::string& collection, bool soon = false) {
  return {slug, slug, "https://ambrelmusic.com/apps/" + slug + "/", soon, collection};
}

// Encodes a real picture in memory, so the decoder gets genuine PNG bytes of a chosen size.
std::string png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST(AmbrelMoreAppsTest, SectionsFollowTheFixedOrderThenTheOthersAscending) {
  // "apps" comes before "effects" although it arrives later, and unknown collections follow in
  // alphabetical order. Inside a section the input order stays, as a before f and b before e show.
  const auto sections = AmbrelMoreApps::sections({app("a", "effects"), app("b", "zeta"), app("c", "apps"),
                                                  app("d", "alpha"), app("e", "zeta"), app("f", "effects")});
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  for (const auto& [key, apps] : sections) {
    std::vector<std::string> slugs;
    for (const auto& a : apps) slugs.push_back(a.slug);
    seen.push_back({key, slugs});
  }
  const decltype(seen) expected = {
      {"apps", {"c"}}, {"effects", {"a", "f"}}, {"alpha", {"d"}}, {"zeta", {"b", "e"}}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(AmbrelMoreApps::sections({}).empty());
}

TEST(AmbrelMoreAppsTest, ColumnsAreAtLeast76WideAndAtMost110) {
  const struct {
    int width;
    int columns;
    double column;
  } cases[] = {{40, 1, 40}, {76, 1, 76}, {159, 1, 110}, {160, 2, 76}, {412, 5, 76}, {1000, 12, 76}, {1007, 12, 76.5833333333333333}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(AmbrelMoreApps::columns(c.width), c.columns);
    EXPECT_DOUBLE_EQ(AmbrelMoreApps::columnWidth(c.width), c.column);
  }
}

TEST(AmbrelMoreAppsTest, ATileWithoutAShippedIconLoadsItsIconOnceShown) {
  viewtest::application();
  testsupport::AccountTestServer site("ambrelmusic.com");
  testsupport::ScriptedAnswer icon{200, png(48, 48), "image/png", {}, false, {}};
  // The answer has to be in place before the tile is shown, because showing it starts the request.
  site.script("GET", "img/icons/newcomer.png", icon);
  auto store = std::make_shared<secure::MemoryKeychainStore>();
  accounttest::TestApp own = accounttest::makeApp(store, "tolvane");
  AmbrelAccount account(own.context());
  AmbrelAppTile tile(account, app("newcomer", "apps"));
  EXPECT_FALSE(tile.hasIcon());
  EXPECT_TRUE(site.requests().empty()) << "nothing is loaded before the tile shows";
  tile.resize(90, 100);
  tile.show();
  EXPECT_TRUE(testsupport::spinUntil([&] { return tile.hasIcon(); }));
}

TEST(AmbrelMoreAppsTest, IconsAreDecodedOnlyWithinTheirPixelLimit) {
  EXPECT_TRUE(AmbrelMoreApps::decodeIcon(png(48, 48)));
  // The limit itself is allowed and one pixel more is refused, even when the other side is tiny.
  EXPECT_TRUE(AmbrelMoreApps::decodeIcon(png(AmbrelMoreApps::kMaxIconSide, 8)));
  EXPECT_FALSE(AmbrelMoreApps::decodeIcon(png(AmbrelMoreApps::kMaxIconSide + 1, 8)));
  // A small file whose header claims a huge picture is refused before decoding.
  std::string bomb = png(1, 1);
  const unsigned char huge[] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0};  // 100000 x 100000
  // Width and height start at byte 16 of a PNG, after the 8-byte signature and the length and type
  // of the first chunk, 4 bytes each. Both are big-endian.
  bomb.replace(16, 8, reinterpret_cast<const char*>(huge), 8);
  EXPECT_FALSE(AmbrelMoreApps::decodeIcon(bomb));
  EXPECT_FALSE(AmbrelMoreApps::decodeIcon("GIF89a not a png"));
  EXPECT_FALSE(AmbrelMoreApps::decodeIcon(""));
}

class AmbrelWidgetsTest : public viewtest::AccountViewTest {
 protected:
  AmbrelWidgetsTest() { AmbrelURLOpener::setHandler([this](const std::string& url) { opened.push_back(url); }); }
  // The handler captures this fixture, so it is removed before the list it writes to is destroyed.
  ~AmbrelWidgetsTest() override { AmbrelURLOpener::setHandler(nullptr); }
  std::vector<std::string> opened;
};

TEST_F(AmbrelWidgetsTest, OnlyHttpsAddressesAreOpened) {
  const struct {
    const char* url;
    bool opens;
  } cases[] = {{"https://ambrelmusic.com/privacy/", true}, {"http://ambrelmusic.com/privacy/", false},
               {"HTTPS://ambrelmusic.com/", false},         {"javascript:alert(1)//https://x", false},
               {"file:///etc/passwd", false},               {"", false},
               {"tolvane://signin", false},                 {"https://", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    opened.clear();
    EXPECT_EQ(AmbrelURLOpener::open(c.url), c.opens);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
  }
  // The link widget has to go through the same check, so clicking it with a plain http address
  // opens nothing.
  AmbrelPrivacyLink link("http://plain.example/privacy");
  link.button()->click();
  EXPECT_TRUE(opened.empty());
}

TEST_F(AmbrelWidgetsTest, SoonTilesAreDimmedCaptionedAndStillOpen) {
  AmbrelAppTile soon(account, app("metrika", "apps", true));
  AmbrelAppTile ready(account, app("chordwell", "apps"));
  // The two escaped bytes are the UTF-8 form of the middle dot, hence fromUtf8. The accessible
  // name uses commas instead.
  EXPECT_EQ(soon.caption(), QString::fromUtf8("Free \xc2\xb7 coming soon"));
  EXPECT_EQ(soon.accessibleName(), "metrika, free, coming soon");
  EXPECT_EQ(ready.caption(), "Free");
  EXPECT_EQ(ready.accessibleName(), "chordwell, free");
  soon.click();
  EXPECT_EQ(opened, std::vector<std::string>{"https://ambrelmusic.com/apps/metrika/"});
}

TEST_F(AmbrelWidgetsTest, FittingScrollScrollsOnlyWhenTheContentIsTaller) {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* tall = new QLabel("content");
  tall->setFixedHeight(300);
  layout->addWidget(tall);
  // The stretch takes up spare height, so the label stays at the top instead of being centred.
  layout->addStretch(1);
  AmbrelFittingScroll scroll(content);
  scroll.resize(200, 400);
  scroll.show();
  ASSERT_TRUE(spin([&] { return scroll.isVisible(); }));
  const int natural = scroll.naturalHeight(200);
  // Finds the exact limit: the natural height fits without scrolling and one pixel less does not.
  // The tallest case has to stay last, because the position check after the loop needs those 50
  // spare pixels.
  for (const auto& [height, scrolls] : {std::pair{natural, false}, {natural - 1, true}, {natural + 50, false}}) {
    SCOPED_TRACE(height);
    scroll.resize(200, height);
    // Gives the layout time to react to the new size before the scroll state is read.
    spin([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(scroll.scrolls(), scrolls);
  }
  EXPECT_EQ(tall->mapTo(&scroll, QPoint(0, 0)).y(), layout->contentsMargins().top()) << "short content sits at the top";
}

TEST_F(AmbrelWidgetsTest, EscapePressesTheCloseButtonOnce) {
  QWidget window;
  int closed = 0;
  auto* close = new AmbrelCloseButton([&] { ++closed; }, &window);
  auto* field = new QLineEdit(&window);
  field->move(0, 60);
  // A child holds the keyboard focus only in an active window, so this must succeed before
  // setFocus.
  ASSERT_TRUE(testsupport::showAsKeyWindow(window));
  field->setFocus();
  QTest::keyClick(&window, Qt::Key_Escape);
  // Exactly one call: with the text field focused, Escape must neither get lost nor trigger the
  // button twice.
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(close->accessibleName(), "Close");
}

}  // namespace
