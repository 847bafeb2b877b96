/*
 * Takes project documents through making, saving, reopening, undoing, failing and closing, in the
 * one shell that testsupport shares between the tests. A document comes from a factory that a test
 * may replace to watch it from its first moment; the factory is shared state, as are the main view
 * factory, the log observer and the language, so a test that changes one puts it back. Values are
 * set through a document's project controller and then looked for in its window, its menu or its
 * files. Focus, sheets and timers need the event loop, which spinUntil runs until a condition
 * holds.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <stdexcept>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLocalization.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSDocumentWindow.h"
#include "platform/app/Menu.h"
#include "platform/base/Plist.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestFolders.h"
#include "wrenlow/WRLLog.h"
#include "wrenlow/ui/WRLView.h"

namespace {
using testsupport::shell;
using testsupport::spinUntil;

class QMSDocumentTest : public testsupport::ShellTest {};

// The cast is not checked; it holds because the factories set in these tests make nothing but
// QMSDocument.
QMSDocument* qms(app::Document* document) { return static_cast<QMSDocument*>(document); }
std::shared_ptr<QMSProjectInfoController> project(app::Document* document) {
  return qms(document)->qms_document_controller()->qms_project_info_controller();
}

// Counts "p_doc_initialized" per document from the moment it is made, and
// changes the tempo when it arrives: defaults applied after it would undo that.
struct InitializedWatch {
  int raised = 0;
  // Kept only to compare addresses, never to reach the object.
  const void* value = nullptr;
  std::shared_ptr<int> listener = std::make_shared<int>(0);

  // The listener is attached while the factory still holds the document, before the shell gets it,
  // so an event raised during opening cannot be missed. The factory keeps a pointer to this watch,
  // so the watch has to outlive its use.
  void install() {
    shell().documents().setDocumentFactory([this] {
      auto document = std::make_unique<QMSDocument>();
      auto controller = document->qms_document_controller();
      controller->qms_notification_center()->wl_listen_event_key_block(
          listener, p_doc_initialized, [this, weak = std::weak_ptr<QMSDocumentController>(controller)](const WRLEvent& e) {
            ++raised;
            // A payload of another type gives null here, and value then stays as it was.
            if (auto* sent = e.wl_bag_as<std::shared_ptr<QMSDocumentController>>()) value = sent->get();
            // The block holds a weak pointer because a strong one could keep the controller alive
            // through its own notification center.
            if (auto c = weak.lock()) c->qms_project_info_controller()->qms_set_tempo_bpm(200);
          });
      return document;
    });
  }
  ~InitializedWatch() {
    // As a destructor this also runs when an ASSERT leaves the test early, so later tests do not
    // call into a watch that is gone.
    shell().documents().setDocumentFactory([] { return std::make_unique<QMSDocument>(); });
  }
};

TEST_F(QMSDocumentTest, ANewDocumentGetsItsDefaultsOnceAndRaisesInitializedOnce) {
  shell();
  InitializedWatch watch;
  watch.install();
  app::Document* document = shell().documents().newDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(watch.raised, 1);
  // The event must carry this document's own controller, the same object and not an equal one.
  EXPECT_EQ(watch.value, qms(document)->qms_document_controller().get());
  EXPECT_TRUE(qms(document)->qms_document_controller()->qms_is_new());
  EXPECT_EQ(project(document)->qms_mode_scale_note(), -1);  // a default
  EXPECT_EQ(project(document)->qms_tempo_bpm(), 200);       // not overwritten afterwards
  // The window is a document window with an empty main view of the scene's size.
  auto* window = qms(document)->main_window();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(qms(document)->main_view(), nullptr);
  EXPECT_EQ(qms(document)->main_view()->size(), QSize(1080, 580));
}

TEST_F(QMSDocumentTest, SaveCloseReopenKeepsEveryValueAndAppliesNoDefaults) {
  shell();
  auto& documents = shell().documents();
  app::Document* document = documents.newDocument();
  auto controller = project(document);
  controller->qms_set_mode_scale(2);
  controller->qms_set_mode_scale_note(9);
  controller->qms_set_interface_device(3);
  controller->qms_set_midi_channel_input(5);
  controller->qms_set_volume_in(0.25);
  controller->qms_set_volume_out(0.75);
  controller->qms_set_mute_volume_in(true);
  controller->qms_set_tempo_bpm(133.5);
  // The whole project is kept as one value, so a property that is lost in saving shows up without
  // being named here.
  const base::Value before = controller->qms_project_info()->wl_toPlist();
  EXPECT_TRUE(document->isDocumentEdited());

  const std::string path = testsupport::makeTempFolder("songs") + "/Live Set.tolvane";
  app::Error error;
  ASSERT_TRUE(document->saveToPath(path, &error)) << error.message;
  EXPECT_FALSE(document->isDocumentEdited());
  EXPECT_TRUE(base::readPlistFile(path + "/ProjectInfo.plist") != nullptr);
  // With the document closed, the values checked below can only come from the saved files.
  documents.closeDocument(document);

  InitializedWatch watch;
  // Installed after the first document is closed, so the count is that of the reopened one alone.
  watch.install();
  app::Document* reopened = documents.openDocument(path, &error);
  ASSERT_NE(reopened, nullptr) << error.message;
  EXPECT_EQ(reopened->displayName(), "Live Set");
  EXPECT_FALSE(qms(reopened)->qms_document_controller()->qms_is_new());
  EXPECT_EQ(watch.raised, 1);
  // The watch set the tempo to 200 at initialisation; all else is as saved.
  base::Value after = project(reopened)->qms_project_info()->wl_toPlist();
  (*after.dict())["qms_tempo_bpm"] = (*before.dict()).at("qms_tempo_bpm");
  // The tempo is left out of this comparison: the line above puts the saved 133.5 over the 200 in
  // the copy.
  EXPECT_EQ(after, before);
  // The copy was changed, not the project, so the live tempo is still the watch's 200.
  EXPECT_DOUBLE_EQ(*project(reopened)->qms_project_info()->qms_tempo_bpm(), 200);
}

TEST_F(QMSDocumentTest, ADamagedProjectFileIsNotOpened) {
  shell();
  const std::string path = testsupport::makeTempFolder("songs") + "/Broken.tolvane";
  // The text breaks off inside a key, so it cannot be parsed as a property list.
  testsupport::writeTextFile(path + "/ProjectInfo.plist", "<?xml version=\"1.0\"?><plist><dict><key>my_");
  app::Error error;
  EXPECT_EQ(shell().documents().openDocument(path, &error), nullptr);
  EXPECT_NE(error.title.find("could not be opened"), std::string::npos);
  // A failed opening must not leave a half-made document in the list.
  EXPECT_TRUE(shell().documents().documents().empty());
  // The damaged file stays as it was, so its content is not lost by trying to open it.
  EXPECT_EQ(testsupport::readTextFile(path + "/ProjectInfo.plist"), "<?xml version=\"1.0\"?><plist><dict><key>my_");
}

// Searches by the beginning of the title, because the rest names the change, as in "Undo Change
// Key". The menu itself is matched by its English title. Returns null when nothing fits.
QAction* editMenuAction(QWidget* window, const QString& prefix) {
  for (QAction* top : static_cast<QMSDocumentWindow*>(window)->menuBar()->actions()) {
    if (!top->menu() || top->text() != "Edit") continue;
    // The menu is never really shown here, so the signal is sent by hand to let it bring its
    // titles and enabled states up to date.
    emit top->menu()->aboutToShow();
    for (QAction* action : top->menu()->actions())
      if (action->text().startsWith(prefix)) return action;
  }
  return nullptr;
}

TEST_F(QMSDocumentTest, TheEditMenuUndoesAProjectChangeByItsNameAndOffersNoRedo) {
  shell();
  app::Document* document = shell().documents().newDocument();
  auto* window = qms(document)->main_window();
  window->activateWindow();
  // Activation arrives through the event loop, so the test waits for it before it uses the menu.
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window; }));
  auto controller = project(document);
  // The value before the change is remembered, so the undo is checked against what was really
  // there.
  const auto root = controller->qms_mode_scale_note();
  controller->qms_set_mode_scale_note(5);
  ASSERT_EQ(controller->qms_mode_scale_note(), 5);

  QAction* undo = editMenuAction(window, "Undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->text(), "Undo Change Key");
  EXPECT_TRUE(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(controller->qms_mode_scale_note(), root);
  // Undoing the only change brings the document back to its unedited state.
  EXPECT_FALSE(document->isDocumentEdited());

  // Looked up again so that the menu updates itself after the undo.
  undo = editMenuAction(window, "Undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_FALSE(undo->isEnabled());
  QAction* redo = editMenuAction(window, "Redo");
  ASSERT_NE(redo, nullptr);
  EXPECT_FALSE(redo->isEnabled());
}

TEST_F(QMSDocumentTest, AnExceptionWhileBuildingTheContentIsLoggedAndTheDocumentStaysOpen) {
  shell();
  std::vector<std::string> levelOne;
  // The observer refers to a local vector, so it is removed below before that vector goes away.
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) {
    if (level == 1) levelOne.push_back(line);
  });
  QMSDocument::setMainViewFactory([](int, int) -> WRLView* { throw std::runtime_error("main view failed"); });
  InitializedWatch watch;
  watch.install();
  app::Document* document = shell().documents().newDocument();
  // The main view factory serves all documents. It is put back before the first ASSERT, which
  // could leave the test early.
  QMSDocument::setMainViewFactory([](int, int) { return new WRLView; });
  WRLLog::shared().setLineObserver(nullptr);
  ASSERT_NE(document, nullptr);
  // The initialized event belongs to a finished content, so a failed one must not raise it.
  EXPECT_EQ(watch.raised, 0);
  EXPECT_FALSE(qms(document)->qms_document_controller()->isInitialized());
  ASSERT_EQ(levelOne.size(), 1u);
  // The logged line joins the exception's own text with what was being done at the time.
  EXPECT_NE(levelOne[0].find("main view failed Loading QMSDocument"), std::string::npos) << levelOne[0];
  EXPECT_EQ(shell().documents().documents().size(), 1u);
}

TEST_F(QMSDocumentTest, TwoDocumentsHaveTwoCentersOfTheSameName) {
  shell();
  auto* a = qms(shell().documents().newDocument());
  auto* b = qms(shell().documents().newDocument());
  auto ca = a->qms_document_controller()->qms_notification_center();
  auto cb = b->qms_document_controller()->qms_notification_center();
  // The name is the same for both, so it cannot tell one document's center from another's.
  EXPECT_NE(ca, cb);
  EXPECT_EQ(ca->name(), "tolvane_doc");
  EXPECT_EQ(cb->name(), "tolvane_doc");
  // Only the difference is checked, as earlier tests may have used up numbers: if the first is 4,
  // the second is 5.
  EXPECT_EQ(testsupport::untitledNumber(b->displayName()), testsupport::untitledNumber(a->displayName()) + 1);
}

TEST_F(QMSDocumentTest, ProjectErrorsBecomeASheetOnTheDocumentWindow) {
  shell();
  auto* document = qms(shell().documents().newDocument());
  bool done = false;
  document->qms_document_controller()->qms_error_completionHandler(
      WRLLog::shared().wl_error_desc(3, "%s", "Cannot load Audio Instrument Unit"), [&] { done = true; });
  QMessageBox* sheet = nullptr;
  // The sheet may appear after the handler has returned. Hidden boxes below the window are passed
  // over.
  ASSERT_TRUE(spinUntil([&] {
    for (auto* box : document->main_window()->findChildren<QMessageBox*>())
      if (box->isVisible()) sheet = box;
    return sheet != nullptr;
  }));
  // Window modality blocks this document's window and leaves the others usable.
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->text(), "Cannot load Audio Instrument Unit");
  sheet->accept();
  // Closing the sheet is what ends the error handling; the completion may run on a later turn of
  // the event loop.
  EXPECT_TRUE(spinUntil([&] { return done; }));
}

}  // namespace

namespace {

// A key press no view consumed: what the window does with it, by the focus.
TEST(QMSDocumentWindowTest, UnconsumedKeysReachStandardHandlingOnlyForTypingAndDatePickers) {
  shell();
  QMSDocumentWindow window;
  auto* content = new QWidget(&window);
  auto* picker = new QDateTimeEdit(content);
  auto* field = new QLineEdit(content);
  auto* readOnly = new QLineEdit(content);
  readOnly->setReadOnly(true);
  auto* plain = new QPushButton(content);
  window.setCentralWidget(content);
  window.show();
  QApplication::setActiveWindow(&window);

  // A read-only field counts as no typing, so its keys are held back just like those of a button.
  const std::pair<QWidget*, bool> cases[] = {{picker, true}, {field, true}, {readOnly, false}, {plain, false}};
  for (const auto& [focus, passedOn] : cases) {
    focus->setFocus();
    // Makes sure the focus really moved, or the case would test the widget before it.
    ASSERT_EQ(window.focusWidget(), focus);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // The event starts out accepted, so if it comes back unaccepted, the handling must have
    // ignored it.
    press.setAccepted(true);
    // Sent to the window itself and not to the focused widget, as if that widget had already
    // declined it.
    QCoreApplication::sendEvent(&window, &press);
    // The standard handling leaves the key unaccepted for the window's parents;
    // the filter takes it so nothing else acts on it.
    EXPECT_EQ(!press.isAccepted(), passedOn) << focus->metaObject()->className();
  }
}

}  // namespace

namespace {

TEST_F(QMSDocumentTest, LaunchingFinishesBeforeAnyDocumentOpensAndTheStatusViewComesFirst) {
  auto& s = shell();
  std::vector<std::string> order;
  // The status item and the document factory write into the same list, so their entries show which
  // came first.
  s.status_item->order = &order;
  s.documents().setDocumentFactory([&] {
    order.push_back(s.status_item->has_status_view() ? "document after the status view" : "document");
    return std::make_unique<QMSDocument>();
  });
  // Launching without arguments still opens one document, which is why the factory is called.
  s.application->finishLaunching({});
  // The pointer and the factory both refer to this test's locals and are reset before those go
  // away.
  s.status_item->order = nullptr;
  s.documents().setDocumentFactory([] { return std::make_unique<QMSDocument>(); });
  EXPECT_EQ(order, (std::vector<std::string>{"status item", "document after the status view"}));
  for (app::Document* d : s.documents().documents()) s.documents().closeDocument(d);
}

// A view inside the window whose handler throws.
class ThrowingView : public QWidget {
 public:
  using QWidget::QWidget;
  bool event(QEvent* e) override {
    // Only this event type throws, so showing, layout and painting work as usual.
    if (e->type() == QEvent::User) throw std::runtime_error("a view inside failed");
    return QWidget::event(e);
  }
};

TEST_F(QMSDocumentTest, AnExceptionInAViewInsideTheWindowIsLoggedByTheWindowIntoTheDiskLog) {
  shell();
  app::Document* document = shell().documents().newDocument();
  // The window owns the view as its child and deletes it.
  auto* view = new ThrowingView(qms(document)->main_window());
  QEvent event(QEvent::User);
  // sendEvent calls the handler directly, so an exception that nothing caught on the way would end
  // up in this test.
  QApplication::sendEvent(view, &event);
  bool after = false;
  // A timer that still fires shows that the event loop goes on after the exception.
  QTimer::singleShot(0, [&] { after = true; });
  EXPECT_TRUE(spinUntil([&] { return after; }));
  const std::string disk = testsupport::readTextFile(WRLLog::shared().diskLogPath());
  const auto at = disk.find("a view inside failed");
  ASSERT_NE(at, std::string::npos) << disk;
  // The search runs backwards from the message, because the name of the class that logged it
  // stands before the text.
  EXPECT_NE(disk.rfind("QMSDocumentWindow", at), std::string::npos);
  shell().documents().closeDocument(document);
}

TEST_F(QMSDocumentTest, TheUndoTitleFollowsTheLanguageAsAWhole) {
  shell();
  QMSLocalization* localization = QMSLogic::shared().qms_localization();
  // The language is shared by the whole process. It is set back to English at the end, since other
  // tests compare English titles.
  localization->qms_setLanguage("de");
  app::Document* document = shell().documents().newDocument();
  app::MenuItem undo("Undo", "undo");
  // With nothing to undo the item is disabled, yet its title is still translated.
  EXPECT_FALSE(document->validateMenuItem(undo));
  EXPECT_EQ(undo.title(), "Widerrufen");
  project(document)->qms_set_mode_scale_note(5);
  EXPECT_TRUE(document->validateMenuItem(undo));
  // German puts the verb last, so the title cannot be made by placing the word for undo before the
  // name of the change.
  EXPECT_EQ(undo.title(), "Tonart \u00e4ndern widerrufen");
  localization->qms_setLanguage("en");
  shell().documents().closeDocument(document);
}

}  // namespace
