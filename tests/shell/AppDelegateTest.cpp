#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSShellSeams.h"
#include "platform/app/Menu.h"
#include "platform/app/Window.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLLog.h"

namespace {
using testsupport::shell;
using testsupport::spinUntil;

// Puts back the real main menu and a signed-out account with nothing recorded.
class AppDelegateTest : public testsupport::ShellTest {
 protected:
  void TearDown() override {
    ShellTest::TearDown();
    auto& s = shell();
    // A newly made menu is needed, since installing the support item changes whichever menu is set
    // at the time.
    s.application->setMainMenu(QMSMakeMainMenu());
    s.account->signedOut = true;
    s.account->showing = false;
    s.account->signInShownOn.clear();
    s.account->urls.clear();
  }
};

// Each string serves as both title and action, so the menu can be searched by action without
// further setup.
std::shared_ptr<app::Menu> menuOf(std::initializer_list<const char*> actions) {
  auto menu = std::make_shared<app::Menu>("Tolvane");
  for (const char* a : actions) menu->addItem(std::make_shared<app::MenuItem>(a, a));
  return menu;
}

// The bar's first item carries the application menu. Without the Help item, helpMenu() gives null,
// which is the case tested last below.
std::shared_ptr<app::Menu> mainMenuWith(std::shared_ptr<app::Menu> first, bool help) {
  auto bar = std::make_shared<app::Menu>();
  auto top = std::make_shared<app::MenuItem>("Tolvane", "");
  top->setSubmenu(first);
  bar->addItem(top);
  if (help) {
    auto item = std::make_shared<app::MenuItem>("Help", "");
    item->setSubmenu(std::make_shared<app::Menu>("Help"));
    bar->addItem(item);
  }
  return bar;
}

TEST_F(AppDelegateTest, SupportItemsGoAfterTheAccountItemAndAtTheEndOfHelp) {
  auto& s = shell();
  struct Case {
    std::shared_ptr<app::Menu> menu;
    // Where the support item must end up. In the first case the account item qms_welcome_out is at
    // 1, so the new item belongs at 2.
    int expected;
  } cases[] = {
      {menuOf({"tl_about_out", "qms_welcome_out", "qms_preference_out", "terminate"}), 2},
      {menuOf({"qms_welcome_out"}), 1},
      {menuOf({"a", "b", "c", "d"}), 2},  // no account item: the third place
      {menuOf({"a"}), 1},                 // fewer than two items: the end
      {menuOf({}), 0},
  };
  for (auto& c : cases) {
    // The case keeps its own pointer to the menu, so the inserted item can be looked up there
    // directly.
    s.application->setMainMenu(mainMenuWith(c.menu, true));
    s.delegate->tl_install_support_menu();
    auto item = c.menu->itemAtIndex(c.expected);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), "Support\u2026");
    EXPECT_EQ(item->action(), "tl_support_out");
    EXPECT_EQ(item->target(), s.delegate);
    auto help = s.application->helpMenu();
    // Each round gets a new, empty Help menu, so one item at index 0 also means it was added just
    // once.
    ASSERT_EQ(help->numberOfItems(), 1);
    EXPECT_EQ(help->itemAtIndex(0)->action(), "tl_support_out");
  }
  // Without a Help menu only the application menu gets one.
  auto menu = menuOf({"qms_welcome_out"});
  s.application->setMainMenu(mainMenuWith(menu, false));
  s.delegate->tl_install_support_menu();
  EXPECT_EQ(menu->numberOfItems(), 2);
  EXPECT_EQ(s.application->helpMenu(), nullptr);
}

TEST_F(AppDelegateTest, TheRealMainMenuReachesEveryDelegateAction) {
  auto& s = shell();
  auto main = QMSMakeMainMenu();
  s.application->setMainMenu(main);
  // The place matters for the end of this test: with the account item at 1, the support item has
  // to come at 2.
  EXPECT_EQ(main->itemAtIndex(0)->submenu()->indexOfItemWithAction("qms_welcome_out"), 1);
  for (const char* action : {"qms_preference_out", "tl_about_out", "qms_welcome_out", "qms_logs_out",
                             "tl_show_recordings", "tl_toggle_metronome", "checkForUpdates", "newDocument",
                             "openDocument", "terminate"}) {
    // An action has to be both present somewhere in the menu and accepted by validation; the name
    // is printed because the loop would otherwise hide which one failed.
    auto item = main->findItemWithAction(action);
    ASSERT_NE(item, nullptr) << action;
    EXPECT_TRUE(s.application->validateItem(*item)) << action;
  }
  s.delegate->tl_install_support_menu();
  EXPECT_EQ(main->itemAtIndex(0)->submenu()->itemAtIndex(2)->action(), "tl_support_out");
}

// The notice on screen, its title and text; none when no notice shows.
std::string shownNotice() {
  // The code under test hands out no pointer to its message box, so the top-level widgets are
  // searched. Hidden boxes are skipped, because a closed one may still exist for a while.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
      return box->text().toStdString() + " " + box->informativeText().toStdString();
  return {};
}

// Closes every box and then runs the loop until none is visible, so the next case cannot take an
// old notice for its own.
void closeNotices() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
  spinUntil([] { return shownNotice().empty(); });
}

TEST_F(AppDelegateTest, AnItemThatCannotDoWhatItSaysHereSaysWhy) {
  auto& s = shell();
  // Here the support and recordings windows are not built, and no update plug-in runs.
  const struct {
    const char* action;
    bool updates;
    std::string said;
  } cases[] = {
      {"tl_support_out", false, "The Support window is not part of this build of Tolvane."},
      {"tl_show_recordings", false, "The Recordings window is not part of this build of Tolvane."},
      {"checkForUpdates", false, "On Linux, Tolvane is updated with your system's packages"},
      {"checkForUpdates", true, "The update plug-in checks for new versions of Tolvane by itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    s.account->updates = c.updates;
    // A notice left over from the case before would end the wait below at once and be compared
    // with the wrong text.
    ASSERT_TRUE(shownNotice().empty());
    // The action counts as handled even where the window is not built, because showing the notice
    // is its result.
    EXPECT_TRUE(s.application->sendAction(c.action));
    EXPECT_TRUE(spinUntil([] { return !shownNotice().empty(); }));
    EXPECT_NE(shownNotice().find(c.said), std::string::npos) << shownNotice();
    closeNotices();
  }
  s.account->updates = false;
  // An item whose window is built opens it and says nothing.
  EXPECT_TRUE(s.application->sendAction("tl_about_out"));
  // The condition never holds, so this runs the loop for the full 100 ms and gives an unwanted
  // notice time to appear.
  spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(shownNotice().empty());
}

TEST_F(AppDelegateTest, TheMetronomeItemIsCheckedExactlyWhileTheMetronomeIsOn) {
  auto& s = shell();
  // A reference, so that changes made through the menu action are seen here without asking again.
  bool& on = s.metronome->value;
  on = false;
  app::MenuItem item("Metronome", "tl_toggle_metronome");
  EXPECT_TRUE(s.application->validateItem(item));
  EXPECT_FALSE(item.state());
  EXPECT_TRUE(s.application->sendAction(item));
  EXPECT_TRUE(on);
  // Validation is what brings the check mark up to date, so it is called after each toggle and
  // before the state is read.
  s.application->validateItem(item);
  EXPECT_TRUE(item.state());
  s.application->sendAction(item);
  s.application->validateItem(item);
  EXPECT_FALSE(item.state());
}

TEST_F(AppDelegateTest, SignedOutWithoutAWindowTheSignInWaitsForADocumentWindowAndShowsOnce) {
  auto& s = shell();
  // Holds one entry for each time the sign-in was shown, naming the window it was shown on.
  std::vector<QWidget*>& shownOn = s.account->signInShownOn;
  shownOn.clear();
  s.account->signedOut = true;
  s.account->showing = false;
  s.delegate->tl_account_check_launch();
  s.delegate->tl_account_check_launch();  // a second check replaces the first one's wait
  EXPECT_TRUE(s.delegate->isObservingWindows());
  EXPECT_TRUE(shownOn.empty());

  // A window that is no document window does not qualify.
  app::Window other;
  other.show();
  other.activateWindow();
  spinUntil([&] { return QApplication::activeWindow() == &other; });
  EXPECT_TRUE(shownOn.empty());
  EXPECT_TRUE(s.delegate->isObservingWindows());

  // The new document's window is the first that qualifies, and its activation ends the wait.
  app::Document* document = s.documents().newDocument();
  QWidget* window = document->firstWindow();
  ASSERT_TRUE(spinUntil([&] { return !shownOn.empty(); }));
  // Comparing the whole list also catches a second showing, which the two launch checks above
  // could cause if both waits stayed alive.
  EXPECT_EQ(shownOn, std::vector<QWidget*>{window});
  EXPECT_FALSE(s.delegate->isObservingWindows());
  // Later activations show nothing more.
  other.activateWindow();
  // Going to the other window and back activates the document window anew, which would show the
  // sign-in again if the delegate were still observing.
  window->activateWindow();
  spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(shownOn.size(), 1u);
}

TEST_F(AppDelegateTest, SignedInNothingIsObservedOrShown) {
  auto& s = shell();
  s.account->signInShownOn.clear();
  s.account->signedOut = false;
  s.delegate->tl_account_check_launch();
  EXPECT_FALSE(s.delegate->isObservingWindows());
  // A new document window is what sets off a waiting sign-in, so nothing recorded after this means
  // no wait was started.
  s.documents().newDocument();
  spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(s.account->signInShownOn.empty());
}

TEST_F(AppDelegateTest, HandedOverURLsGoToTheAccountServiceAndPathsOpenDocuments) {
  auto& s = shell();
  std::vector<std::string>& urls = s.account->urls;
  urls.clear();
  app::Document* saved = s.documents().newDocument();
  const std::string path = testsupport::makeTempFolder("songs") + "/Handed.tolvane";
  app::Error error;
  ASSERT_TRUE(saved->saveToPath(path, &error));
  // Closed before the hand-over, so that the single open document found below must have been
  // opened from the path.
  s.documents().closeDocument(saved);

  // One entry of each kind: the URL goes to the account service, the path opens a document, and
  // the last is neither and must leave no trace in either place.
  s.delegate->tl_handle_hand_over({"tolvane://auth?code=42", path, "not a url"});
  EXPECT_EQ(urls, std::vector<std::string>{"tolvane://auth?code=42"});
  ASSERT_EQ(s.documents().documents().size(), 1u);
  // The display name is the file name without its extension.
  EXPECT_EQ(s.documents().documents().front()->displayName(), "Handed");
}

TEST_F(AppDelegateTest, TheExceptionFilterDropsKnownNoiseReportsTheRestAndTheLoopRuns) {
  auto& s = shell();
  // The known phrases are looked for anywhere in the message, so text around them does not matter.
  EXPECT_TRUE(QMSApplication::qms_is_ignored_exception("-[NSUndoManager endUndoGroupRemovingIfEmpty] failed"));
  EXPECT_TRUE(QMSApplication::qms_is_ignored_exception("x becomeFirstResponder y"));
  EXPECT_FALSE(QMSApplication::qms_is_ignored_exception("nsundomanager"));  // case matters
  EXPECT_FALSE(QMSApplication::qms_is_ignored_exception("index out of range"));

  testing::internal::CaptureStderr();
  bool after = false;
  // The delays put both exceptions before the flag: 0 ms for the ignored one, 5 ms for the
  // reported one, 20 ms for the flag. If an exception ended the loop, the flag would stay false.
  QTimer::singleShot(0, s.application, [] { throw std::runtime_error("endUndoGroupRemovingIfEmpty was unbalanced"); });
  QTimer::singleShot(5, s.application, [] { throw std::out_of_range("index out of range"); });
  QTimer::singleShot(20, s.application, [&] { after = true; });
  EXPECT_TRUE(spinUntil([&] { return after; }));
  // Ends the capture and returns the text, so it has to come after the loop has dealt with both
  // exceptions.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("endUndoGroupRemovingIfEmpty"), std::string::npos) << err;
  EXPECT_NE(err.find("index out of range"), std::string::npos) << err;
}

}  // namespace

namespace {

// Overrides nothing but showWindow, which is enough for the check below to count this part as
// built.
struct BuiltSupport : QMSSupportSeam {
  void showWindow() override {}
};

TEST(ShellSeamsTest, AMissingPartIsNamedAndTakesItsStandInAStandInSaysItIsNotBuilt) {
  std::vector<std::pair<int, std::string>> lines;
  // The observer writes into a local list while the log is shared by the whole program, so it is
  // taken off again right after the check.
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) { lines.emplace_back(level, line); });
  QMSShellSeams seams = QMSShellSeams::notBuiltYet();
  seams.account.reset();
  seams.metronome.reset();
  seams.support = std::make_shared<BuiltSupport>();
  const std::string missing = seams.qms_check_hookups();
  WRLLog::shared().setLineObserver(nullptr);

  EXPECT_EQ(missing, "account, metronome");
  ASSERT_TRUE(seams.account && seams.metronome);
  EXPECT_FALSE(seams.account->qms_is_built());
  EXPECT_FALSE(seams.metronome->on());
  // Counts the lines that have both the level and the text. Missing parts are logged at level 1
  // and unbuilt ones at level 3, so a message at the wrong level counts as absent.
  auto count = [&](const std::string& text, int level) {
    int n = 0;
    for (const auto& [l, line] : lines) n += l == level && line.find(text) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("Shell hook-up missing: account ", 1), 1);
  EXPECT_EQ(count("Shell hook-up missing: metronome ", 1), 1);
  for (const char* name : {"audio coordinator", "recordings", "status item", "touch bar", "interface scale"})
    EXPECT_EQ(count(std::string("Not built yet: ") + name, 3), 1) << name;
  // A built part is not mentioned, and neither is a missing one as "not built".
  for (const char* name : {"support", "account", "metronome"})
    EXPECT_EQ(count(std::string("Not built yet: ") + name, 3), 0) << name;

  // Once every part is there, a second check says nothing of the missing ones.
  lines.clear();
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) { lines.emplace_back(level, line); });
  // The first check filled the two empty places, so no part is null now and the returned list is
  // empty.
  EXPECT_EQ(seams.qms_check_hookups(), "");
  WRLLog::shared().setLineObserver(nullptr);
  EXPECT_EQ(count("Shell hook-up missing", 1), 0);
}

}  // namespace

namespace {

TEST_F(AppDelegateTest, ALaunchWithNothingToHandOverBringsAWindowForwardOrOpensANewDocument) {
  auto& s = shell();
  // Starts with no document open, so that the empty hand-over has none to bring forward and must
  // create one.
  for (app::Document* d : s.documents().documents()) s.documents().closeDocument(d);
  s.delegate->tl_handle_hand_over({});
  ASSERT_EQ(s.documents().documents().size(), 1u);
  app::Document* first = s.documents().documents().front();
  // Activation arrives through the event loop, so it is awaited; the next step needs this window
  // to have been in front before another takes over.
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == first->firstWindow(); }));

  // Another window in front: the next empty launch brings the document's back.
  app::Window other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &other; }));
  s.delegate->tl_handle_hand_over({});
  // Still one document: the open one was reused and no second one was made.
  EXPECT_EQ(s.documents().documents().size(), 1u);
  EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == first->firstWindow(); }));
  s.documents().closeDocument(first);
}

}  // namespace
