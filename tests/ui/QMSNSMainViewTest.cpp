/*
 * Drives document windows through the shared test shell and checks their layout, the compact menu
 * item and the stored scale behind it. Sending the item's action flips the "TLCompactUI" default,
 * posts the new scale and resizes the open windows, while a new window reads the stored choice as
 * it opens. The shell and the defaults outlive a single test, so tests that depend on the scale
 * reset it or toggle it back. Sizes settle while events run, which is why they are awaited with
 * spinUntil before being compared.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMainWindow>

#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentWindow.h"
#include "platform/app/Menu.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "tests/ui/UiShell.h"
#include "ui/QMSNSMainView.h"
#include "ui/QMSNSPianoRollView.h"
#include "ui/QMSNSTopView.h"
#include "ui/QMSViewController.h"
#include "ui/vector/TLNVGUIScale.h"

namespace {

using testsupport::spinUntil;

// The static_cast is unchecked, so the document must be a QMSDocument. The dynamic_cast gives null
// for another kind of main view; only the first test checks for that, and the others rely on it.
QMSNSMainView* mainViewOf(app::Document* document) {
  return dynamic_cast<QMSNSMainView*>(static_cast<QMSDocument*>(document)->main_view());
}

TEST(QMSNSMainViewTest, TheDocumentWindowHoldsTheSceneWithItsTwoHiddenViewsAtFullSize) {
  auto& shell = uitest::uiShell();
  app::Document* document = shell.documents().newDocument();
  QMSNSMainView* main = mainViewOf(document);
  ASSERT_NE(main, nullptr);
  TLNVGView* host = main->my_nvg_view();
  ASSERT_NE(host, nullptr);
  // The base size is the unscaled one; the widget's real size is this times the UI scale.
  EXPECT_EQ(host->baseSize(), QSizeF(1080, 580));
  EXPECT_EQ(host->uiScale(), 1.0);
  ASSERT_TRUE(spinUntil([&] { return host->isVisible() && host->size() == QSize(1080, 580); }));
  // The two frames stack without a gap in base coordinates: 500 for the top view and 80 for the
  // strip make up the 580 of the scene.
  EXPECT_EQ(main->my_top_view()->tl_base_frame(), QRectF(0, 0, 1080, 500));
  EXPECT_EQ(main->my_piano_roll()->tl_base_frame(), QRectF(0, 500, 1080, 80));
  EXPECT_EQ(main->my_top_view()->tl_nvg_host(), host);
  // Both views stay hidden as widgets, though they have frames in the scene and the top view names
  // the host as its own.
  EXPECT_FALSE(main->my_top_view()->isVisible());
  EXPECT_FALSE(main->my_piano_roll()->isVisible());
  EXPECT_TRUE(main->my_top_view()->isPrepared());
  EXPECT_EQ(main->my_top_view()->qms_document(), document);
  EXPECT_EQ(main->qms_document_controller(), static_cast<QMSDocument*>(document)->qms_document_controller());

  // A view controller knows its view only while the view lives.
  QMSViewController controller;
  // This controller is separate from the document's own and outlives the document, so it can show
  // what happens to its pointer when the view goes.
  controller.initControllerWithDocument(static_cast<QMSDocument*>(document));
  controller.qms_setView(main->my_piano_roll());
  EXPECT_EQ(controller.qms_view(), main->my_piano_roll());
  shell.documents().closeDocument(document);
  // The view may go only some time after the close, so this waits up to two seconds. Its result is
  // ignored because the next line decides.
  spinUntil([&] { return controller.qms_view() == nullptr; }, std::chrono::seconds(2));
  EXPECT_EQ(controller.qms_view(), nullptr);
}

TEST(QMSNSMainViewTest, CompactMenuItemResizesOpenWindowsAndNewWindowsOpenAtTheStoredScale) {
  auto& shell = uitest::uiShell();
  std::vector<double> posted;
  // The observer writes to a local vector, so it has to be removed before the test returns. The
  // any_cast throws if the scale is posted as anything but a double.
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      TLNVGUIScale::kDidChangeNotification, nullptr,
      [&](const base::Notification& n) { posted.push_back(std::any_cast<double>(n.userInfo.at(TLNVGUIScale::kScaleKey))); });
  app::Document* document = shell.documents().newDocument();
  TLNVGView* host = mainViewOf(document)->my_nvg_view();
  QWidget* window = host->window();
  ASSERT_TRUE(spinUntil([&] { return host->size() == QSize(1080, 580); }));
  // Taken once the window has its full size, to show that a change of scale keeps the top left
  // corner in place.
  const QPoint topLeft = window->pos();

  std::shared_ptr<app::MenuItem> item = shell.application->mainMenu()->findItemWithAction(TLNVGUIScale::kToggleAction);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->title(), "Compact (50%)");
  // The tick is brought up to date by validation, so the item is validated before each reading of
  // its state.
  shell.application->validateItem(*item);
  EXPECT_FALSE(item->state());
  shell.application->sendAction(*item);
  EXPECT_TRUE(spinUntil([&] { return host->size() == QSize(540, 290); }));
  EXPECT_EQ(window->pos(), topLeft);
  EXPECT_TRUE(base::UserDefaults::standard().boolean("TLCompactUI"));
  shell.application->validateItem(*item);
  EXPECT_TRUE(item->state());

  // Opened while compact is stored, so it must start at 0.5 without any toggle reaching it.
  app::Document* second = shell.documents().newDocument();
  TLNVGView* secondHost = mainViewOf(second)->my_nvg_view();
  EXPECT_EQ(secondHost->uiScale(), 0.5);
  EXPECT_TRUE(spinUntil([&] { return secondHost->size() == QSize(540, 290); }));

  // One action resizes both windows and also puts the stored choice back to normal for later
  // tests.
  shell.application->sendAction(*item);
  EXPECT_TRUE(spinUntil([&] { return host->size() == QSize(1080, 580) && secondHost->size() == QSize(1080, 580); }));
  // Two toggles give two posts, although two windows were open for the second: the post is per
  // change, not per window.
  EXPECT_EQ(posted, (std::vector<double>{0.5, 1.0}));
  base::NotificationCenter::defaultCenter().removeObserver(token);
  shell.documents().closeDocument(second);
  shell.documents().closeDocument(document);
}

// The cases cover where View goes: before Window when there is one (index 3), at the end otherwise
// (index 2 after two menus, 0 in an empty bar), or the existing View, which is reused.
TEST(TLNVGUIScaleTest, MenuItemGoesIntoTheViewMenuOnce) {
  struct Case {
    std::vector<std::string> menus;  // titles of the main menu's items
    bool viewHasItems;
    int expectedViewIndex;
    int expectedItems;  // in View afterwards
  } cases[] = {
      {{"Tolvane", "File", "Edit", "Window", "Help"}, false, 3, 1},
      {{"Tolvane", "File"}, false, 2, 1},
      {{}, false, 0, 1},
      {{"Tolvane", "File", "View", "Help"}, true, 2, 3},  // a separator, then the item
  };
  for (const auto& c : cases) {
    app::Menu main;
    for (const auto& title : c.menus) {
      auto holder = std::make_shared<app::MenuItem>(title, "");
      auto sub = std::make_shared<app::Menu>(title);
      if (title == "View" && c.viewHasItems) sub->addItem(std::make_shared<app::MenuItem>("Zoom", "zoom"));
      holder->setSubmenu(sub);
      main.addItem(holder);
    }
    TLNVGUIScale::shared().tl_installMenuItem(main);
    // The second call must change nothing; a repeated item or separator would break the counts
    // below.
    TLNVGUIScale::shared().tl_installMenuItem(main);
    ASSERT_LT(c.expectedViewIndex, main.numberOfItems());
    auto view = main.itemAtIndex(c.expectedViewIndex)->submenu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), "View");
    ASSERT_EQ(view->numberOfItems(), c.expectedItems);
    auto item = view->items().back();
    EXPECT_EQ(item->title(), "Compact (50%)");
    EXPECT_EQ(item->target(), &TLNVGUIScale::shared());
    // With three items the separator is at index 1, between Zoom at 0 and the compact item at 2. A
    // View menu that was empty gets no separator.
    if (c.expectedItems > 1) {
      EXPECT_TRUE(view->itemAtIndex(c.expectedItems - 2)->isSeparator());
    }
  }
}

TEST(TLNVGUIScaleTest, ScaleFollowsTheStoredChoice) {
  auto& defaults = base::UserDefaults::standard();
  // A missing key counts as the normal scale.
  defaults.remove("TLCompactUI");
  EXPECT_EQ(TLNVGUIScale::currentScale(), 1.0);
  app::MenuItem item("Compact (50%)", TLNVGUIScale::kToggleAction);
  // Validation gives two answers: the return value is true whatever the scale, and the item's
  // state carries the tick.
  EXPECT_TRUE(TLNVGUIScale::shared().validateMenuItem(item));
  EXPECT_FALSE(item.state());
  TLNVGUIScale::shared().tl_toggleCompactUI(&item);
  EXPECT_EQ(TLNVGUIScale::currentScale(), 0.5);
  TLNVGUIScale::shared().tl_toggleCompactUI(&item);
  EXPECT_EQ(TLNVGUIScale::currentScale(), 1.0);
  // Written past the toggle, so the scale has to come from the stored value and not from a
  // remembered one.
  defaults.set("TLCompactUI", true);
  EXPECT_EQ(TLNVGUIScale::currentScale(), 0.5);
}

}  // namespace

namespace {

// The document window as a person sees it, at both scales; with
// TOLVANE_SCREENSHOT_DIR set the pictures are kept there to be looked at.
TEST(QMSNSMainViewTest, ScreenshotsOfTheDocumentWindowAtBothScales) {
  auto& shell = uitest::uiShell();
  // An earlier test may have left compact stored, and this window has to open at the normal scale.
  base::UserDefaults::standard().remove("TLCompactUI");
  app::Document* document = shell.documents().newDocument();
  TLNVGView* host = mainViewOf(document)->my_nvg_view();
  QWidget* window = host->window();
  std::shared_ptr<app::MenuItem> item = shell.application->mainMenu()->findItemWithAction(TLNVGUIScale::kToggleAction);
  ASSERT_NE(item, nullptr);
  for (const auto& [name, size] : {std::pair{"document-window-normal", QSize(1080, 580)},
                                   std::pair{"document-window-compact", QSize(540, 290)}}) {
    // The action toggles and does not set a scale, so it is sent only when the size is not yet the
    // wanted one.
    if (host->size() != size) shell.application->sendAction(*item);
    ASSERT_TRUE(spinUntil([&] { return host->size() == size && window->isVisible(); }));
    // The condition never holds, so this is a plain 200 ms wait that gives the drawing time to
    // arrive before the grab.
    spinUntil([] { return false; }, std::chrono::milliseconds(200));
    const QImage image = window->grab().toImage();
    // A grabbed picture is measured in device pixels, so this equality needs a device pixel ratio
    // of 1.
    EXPECT_EQ(image.width(), size.width()) << name;
    EXPECT_GT(image.height(), size.height()) << name;  // the menu bar above the scene
    if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) image.save(QString(dir) + "/" + name + ".png");
  }
  // The loop ends in compact, and one more toggle restores the normal scale.
  shell.application->sendAction(*item);
  shell.documents().closeDocument(document);
}

}  // namespace
