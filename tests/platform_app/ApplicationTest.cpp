/*
 * Exercises the application layer on a Qt event loop: queued work, exceptions, action routing,
 * menu bars, activation notices and quitting. The tests share the one Application that
 * application() builds, so a test that sets a delegate or main menu clears it again before its own
 * objects go away. Some turn the loop with spinUntil until a flag changes; the last one enters
 * app.run() itself.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QtGui/qevent.h>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include "platform/app/ApplicationDelegate.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/ErrorSheet.h"
#include "platform/app/Menu.h"
#include "platform/app/Window.h"
#include "platform/app/WindowEvents.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "tests/platform_app/AppTestSupport.h"

namespace {

using testsupport::application;
using testsupport::spinUntil;

TEST(ApplicationTest, EventLoopRunsWorkQueuedFromAnotherThread) {
  auto& app = application();
  (void)app;
  bool ran = false;
  bool onMain = false;
  std::thread worker([&] {
    base::MainQueue::shared().async([&] {
      onMain = base::MainQueue::isMainThread();
      ran = true;
    });
  });
  // Once the worker has ended, its work is surely queued. This thread was blocked meanwhile, so
  // the work can run only when spinUntil turns the loop.
  worker.join();
  ASSERT_TRUE(spinUntil([&] { return ran; }));
  EXPECT_TRUE(onMain);
}

TEST(ApplicationTest, ExceptionInAHandlerIsReportedAndTheLoopGoesOn) {
  auto& app = application();
  testing::internal::CaptureStderr();
  bool after = false;
  QTimer::singleShot(0, &app, [] { throw std::runtime_error("handler failed on purpose"); });
  base::MainQueue::shared().async([] { throw std::logic_error("queued work failed on purpose"); });
  // Fires only if the loop outlived both exceptions, one thrown from a Qt timer and one from the
  // main queue. The 20 ms let those two run first.
  QTimer::singleShot(20, &app, [&] { after = true; });
  EXPECT_TRUE(spinUntil([&] { return after; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("handler failed on purpose"), std::string::npos) << err;
  EXPECT_NE(err.find("queued work failed on purpose"), std::string::npos) << err;
}

class Delegate : public app::ApplicationDelegate {
 public:
  Delegate() {
    addAction("custom_action", [this](app::MenuItem*) { ++performed; });
  }
  // Sets the item's check mark as a side effect and returns whether it is enabled, so one
  // validateItem call shows both answers.
  bool validateMenuItem(app::MenuItem& item) override {
    item.setState(checked);
    return enabled;
  }
  int performed = 0;
  bool checked = false;
  bool enabled = true;
};

TEST(ApplicationTest, ActionsWithoutTargetReachTheDelegateThroughTheChain) {
  auto& app = application();
  Delegate delegate;
  app.setDelegate(&delegate);
  app::MenuItem item("Custom", "custom_action");
  delegate.checked = true;
  EXPECT_TRUE(app.validateItem(item));
  EXPECT_TRUE(item.state());
  EXPECT_TRUE(app.sendAction(item));
  EXPECT_EQ(delegate.performed, 1);

  delegate.enabled = false;
  EXPECT_FALSE(app.validateItem(item));

  // Neither the chain nor the delegate has an action of this name, so the item is invalid and
  // sending it reports false.
  app::MenuItem unknown("Nobody", "nobody_answers");
  EXPECT_FALSE(app.validateItem(unknown));
  EXPECT_FALSE(app.sendAction(unknown));
  app.setDelegate(nullptr);
}

TEST(ApplicationTest, AnItemWhoseTargetIsGoneDoesNothing) {
  auto& app = application();
  // Answers the same action as the target below. If a dead target made the item fall back to the
  // chain, performed would become 1 here.
  Delegate fallback;
  app.setDelegate(&fallback);
  app::MenuItem item("Custom", "custom_action");
  {
    Delegate target;
    item.setTarget(&target);
    EXPECT_TRUE(app.sendAction(item));
    EXPECT_EQ(target.performed, 1);
  }
  // Not the chain either: the item named its target.
  EXPECT_FALSE(app.sendAction(item));
  EXPECT_EQ(fallback.performed, 0);
  app.setDelegate(nullptr);
}

TEST(ApplicationTest, MenuBarsFollowTheMainMenuAndItsInsertions) {
  auto& app = application();
  auto main = std::make_shared<app::Menu>();
  auto appMenu = std::make_shared<app::Menu>("Tolvane");
  auto top = std::make_shared<app::MenuItem>("Tolvane", "");
  top->setSubmenu(appMenu);
  main->addItem(top);
  appMenu->addItem(std::make_shared<app::MenuItem>("One", "one"));
  app.setMainMenu(main);

  app::Window window;
  auto menus = window.menuBar()->actions();
  ASSERT_EQ(menus.size(), 1);
  ASSERT_NE(menus[0]->menu(), nullptr);
  EXPECT_EQ(menus[0]->menu()->actions().size(), 1);

  // Inserted after the window was built, so its existing menu bar has to follow the change. Index
  // 0 puts "Two" ahead of "One".
  appMenu->insertItem(std::make_shared<app::MenuItem>("Two", "two"), 0);
  menus = window.menuBar()->actions();
  ASSERT_EQ(menus.size(), 1);
  ASSERT_EQ(menus[0]->menu()->actions().size(), 2);
  EXPECT_EQ(menus[0]->menu()->actions()[0]->text(), "Two");
  app.setMainMenu(nullptr);
}

// Q_OBJECT gives the class its own Qt meta-object, named NamedWindow; without it Qt would report
// the name of a base class. Since the class lives in a .cpp file, the moc output is included at
// the end.
class NamedWindow : public app::Window {
  Q_OBJECT
};

TEST(ApplicationTest, ActivationIsAnnouncedWithTheWindowsClass) {
  auto& app = application();
  (void)app;
  std::vector<std::pair<std::string, std::string>> seen;
  auto& center = base::NotificationCenter::defaultCenter();
  auto token = center.addObserver("", nullptr, [&](const base::Notification& n) {
    // The pointer form of any_cast gives null for another type, so notifications that carry no
    // WindowInfo are skipped instead of throwing.
    if (const auto* info = std::any_cast<app::WindowInfo>(&n.object)) seen.emplace_back(n.name, info->windowClass);
  });
  NamedWindow window;
  window.show();
  window.activateWindow();
  EXPECT_TRUE(spinUntil([&] { return seen.size() >= 2; }));
  center.removeObserver(token);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(std::string(app::kWindowDidBecomeKeyNotification), std::string("NamedWindow")));
  EXPECT_EQ(seen[1], std::make_pair(std::string(app::kWindowDidBecomeMainNotification), std::string("NamedWindow")));
}

TEST(ApplicationTest, BecomingTheActiveApplicationIsAnnouncedEachTime) {
  auto& app = application();
  int posted = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  auto token = center.addObserver(app::kApplicationDidBecomeActiveNotification, nullptr,
                                  [&](const base::Notification&) { ++posted; });
  // Active, inactive, active must post twice: three would mean that going inactive was announced
  // too, one that the return was missed. sendEvent delivers at once, so no loop has to turn.
  for (const auto state : {Qt::ApplicationActive, Qt::ApplicationInactive, Qt::ApplicationActive}) {
    QApplicationStateChangeEvent event(state);
    QCoreApplication::sendEvent(&app, &event);
  }
  center.removeObserver(token);
  EXPECT_EQ(posted, 2);
}

class BlankDocument : public app::Document {
 public:
  // Reading and writing report success without touching a file, so no document error can get in
  // the way of the quit.
  bool readFromPath(const std::string&, app::Error*) override { return true; }
  bool writeToPath(const std::string&, app::Error*) override { return true; }
};

// As the run ends, the delegate shows a box and waits in a loop of its own for
// the answer, which comes a pass of its loop after what the main queue held.
class AskingAtTheEnd : public app::ApplicationDelegate {
 public:
  void applicationWillTerminate() override {
    QEventLoop loop;
    QMessageBox* box = app::presentErrorSheet(nullptr, {"Something is lost.", "Why."}, [&] {
      answered = true;
      loop.quit();
    });
    // A pass of the loop later than anything queued before.
    base::MainQueue::shared().async([box = QPointer<QMessageBox>(box)] {
      // Queued from inside queued work, so it runs after everything that was waiting when the box
      // appeared. The QPointer turns null if the box is destroyed first.
      base::MainQueue::shared().async([box] {
        if (box) box->done(0);
      });
    });
    // Should return through the completion above, which sets answered before it quits the loop. If
    // something else ended this loop early, answered would still be false.
    loop.exec();
  }
  bool answered = false;
};

// Quit closes the last document, which ends the run once more: not the loop
// of a box shown as the run ends, which waits for its answer.
TEST(ApplicationTest, ABoxShownAsTheRunEndsWaitsForItsAnswer) {
  auto& app = application();
  AskingAtTheEnd delegate;
  app.setDelegate(&delegate);
  app.documentController().setDocumentFactory([] { return std::make_unique<BlankDocument>(); });
  ASSERT_NE(app.documentController().newDocument(), nullptr);
  // A zero timer fires only once the loop inside run() is turning, so the quit comes from within
  // the run, with the new document still open.
  QTimer::singleShot(0, &app, [&app] { app.sendAction("terminate"); });
  EXPECT_EQ(app.run(), 0);
  app.setDelegate(nullptr);
  EXPECT_TRUE(delegate.answered);
  EXPECT_TRUE(app.documentController().documents().empty());
}

}  // namespace

#include "ApplicationTest.moc"
