/*
 * Drives documents through their whole life on a real file system with real Qt widgets: create,
 * save, autosave, reopen, revert, recover, close and report errors. A minimal document holding one
 * string is built by the controller's factory, so a test can change the string, save, and compare
 * it with the text on disk. The fixture supplies a controller and a temporary folder. Panels that
 * block are answered by a timer firing inside their event loop, while sheets are found on the
 * document's window and clicked. Changing the string does not mark a document as edited, so tests
 * call updateChangeCount themselves before relying on that state.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QMessageBox>
#include <filesystem>

#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Menu.h"
#include "platform/app/UndoSource.h"
#include "platform/app/Window.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserDefaults.h"
#include "tests/platform_app/AppTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {
namespace fs = std::filesystem;
using testsupport::application;
using testsupport::spinUntil;

// A package holding one text file "value.txt"; a package whose file says
// "damaged" cannot be read.
class TextDocument : public app::Document {
 public:
  // The starting text doubles as a marker: finding "fresh" on disk after a later change shows that
  // the change was not written.
  std::string value = "fresh";
  // Makes writeToPath fail before it touches the disk and without filling in the error, so any
  // title or message a test then sees comes from the calling save code.
  bool failWrite = false;
  bool package = false;  // written as package contents, as projects are

  // Chooses between two ways of writing the same value: the contents returned by packageContents,
  // or writeToPath. The test of error messages turns it on, because writeToPath gives no reason
  // when it fails.
  bool writesPackageContents() const override { return package; }
  bool packageContents(app::PackageContents* contents, app::Error*) override {
    *contents = {{"value.txt", value}};
    return true;
  }

  // Shared by all documents of this type, because the panel test has no pointer to a document that
  // the controller makes while opening. Whoever compares it must reset it first.
  static inline int reads = 0;
  // Fails in two distinct ways: a missing file leaves the error untouched, so the caller has to
  // supply the reason, while a "damaged" file brings its own message. The value is assigned last,
  // so a failed read keeps the old one.
  bool readFromPath(const std::string& path, app::Error* error) override {
    // Counted before any check, so even a failed attempt shows up and a count of 0 proves that no
    // read was tried.
    ++reads;
    const std::string file = path + "/value.txt";
    if (!fs::exists(file)) return false;
    const std::string text = testsupport::readTextFile(file);
    if (text == "damaged") {
      if (error) error->message = "The value file is damaged.";
      return false;
    }
    value = text;
    return true;
  }
  bool writeToPath(const std::string& path, app::Error* error) override {
    if (failWrite) return false;
    testsupport::writeTextFile(path + "/value.txt", value);
    return true;
  }
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget exists, and new documents bring
    // windows with them.
    application();
    controller.setDocumentFactory([] { return std::make_unique<TextDocument>(); });
    controller.setAutosaveFolder(testsupport::testRoot() + "/autosave");
    folder = testsupport::makeTempFolder("docs");
  }
  // An unchecked cast, valid only while the factory in use makes TextDocument or a class derived
  // from it. The undo test replaces the factory but keeps to this.
  static TextDocument* text(app::Document* d) { return static_cast<TextDocument*>(d); }
  // Looks through the window's descendants for a message box that is showing, skipping hidden
  // ones, and returns null when there is none. The window itself must not be null.
  static QMessageBox* sheetOn(QWidget* window) {
    for (auto* box : window->findChildren<QMessageBox*>())
      if (box->isVisible()) return box;
    return nullptr;
  }

  app::DocumentController controller;
  std::string folder;
};

TEST_F(DocumentTest, SaveCloseReopenKeepsTheContents) {
  auto* doc = text(controller.newDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->displayName(), "Untitled");
  doc->value = "kept";
  doc->updateChangeCount(app::ChangeType::Done);
  EXPECT_TRUE(doc->isDocumentEdited());

  const std::string path = folder + "/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error)) << error.message;
  EXPECT_FALSE(doc->isDocumentEdited());
  EXPECT_EQ(doc->displayName(), "Song");
  // Closed before reopening, because openDocument returns a document that is already open; without
  // this the value would come from memory and prove nothing about the disk.
  controller.closeDocument(doc);
  EXPECT_TRUE(controller.documents().empty());

  auto* reopened = text(controller.openDocument(path, &error));
  ASSERT_NE(reopened, nullptr) << error.message;
  EXPECT_EQ(reopened->value, "kept");
  EXPECT_FALSE(reopened->isDocumentEdited());
  // Opening it again brings the open one forward.
  EXPECT_EQ(controller.openDocument(path, &error), reopened);
  EXPECT_EQ(controller.documents().size(), 1u);
}

TEST_F(DocumentTest, SavingToAMissingParentCreatesItAndLeavesNoTemporaries) {
  auto* doc = text(controller.newDocument());
  const std::string path = folder + "/a/b/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error)) << error.message;
  EXPECT_EQ(testsupport::readTextFile(path + "/value.txt"), "fresh");
  int entries = 0;
  // Counts whatever is not the package itself. The iterator leaves out only "." and "..", so a
  // hidden temporary would be counted too.
  for (const auto& e : fs::directory_iterator(folder + "/a/b")) entries += e.path().filename() != "Song.tolvane" ? 1 : 0;
  EXPECT_EQ(entries, 0);
}

TEST_F(DocumentTest, AFailedSaveLeavesTheOldPackageAndTheDocumentAsTheyWere) {
  auto* doc = text(controller.newDocument());
  const std::string path = folder + "/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error));
  doc->value = "changed";
  doc->updateChangeCount(app::ChangeType::Done);
  doc->failWrite = true;
  // The document now holds "changed" while the package holds "fresh". The failure must leave both
  // as they are and keep the edited mark, so that the user can try again.
  EXPECT_FALSE(doc->save(&error));
  EXPECT_NE(error.title.find("could not be saved"), std::string::npos);
  EXPECT_TRUE(doc->isDocumentEdited());
  EXPECT_EQ(testsupport::readTextFile(path + "/value.txt"), "fresh");
  // No temporary folder is left beside the package.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(DocumentTest, ASaveReplacesTheProjectButKeepsTheRestOfThePackage) {
  auto* doc = text(controller.newDocument());
  const std::string path = folder + "/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error));
  // What the user keeps in the package, and its permissions.
  testsupport::writeTextFile(path + "/notes.txt", "verse twice");
  testsupport::writeTextFile(path + "/takes/one.mid", "MThd");
  // The mode gives the group read access and others none, which a newly made folder would not have
  // under the common umask of 022 (that gives 0755). A replacement that forgot to copy the mode
  // would show.
  chmod(path.c_str(), 0750);

  doc->value = "second";
  doc->updateChangeCount(app::ChangeType::Done);
  ASSERT_TRUE(doc->save(&error)) << error.message;
  EXPECT_EQ(testsupport::readTextFile(path + "/value.txt"), "second");
  EXPECT_EQ(testsupport::readTextFile(path + "/notes.txt"), "verse twice");
  EXPECT_EQ(testsupport::readTextFile(path + "/takes/one.mid"), "MThd");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps only the permission bits and the set-id
  // and sticky bits before comparing.
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // A failed save leaves them where they were too.
  doc->failWrite = true;
  EXPECT_FALSE(doc->save(&error));
  EXPECT_EQ(testsupport::readTextFile(path + "/notes.txt"), "verse twice");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(DocumentTest, SaveAsNeverReplacesAnotherPackageUnasked) {
  auto* other = text(controller.newDocument());
  const std::string existing = folder + "/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(other->saveToPath(existing, &error));

  // The user types the name with or without its extension, then declines to replace.
  for (const std::string typed : {"Song", "Song.tolvane"}) {
    auto* doc = text(controller.newDocument());
    doc->value = "new work";
    std::string asked;
    QTimer user;
    // runSavePanel does not return until the panel is finished, so the user's part has to run from
    // inside its event loop. One tick fills in the panel, and a later one finds the question about
    // replacing and answers No.
    QObject::connect(&user, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto* panel = qobject_cast<QFileDialog*>(top)) {
          // Typed into the name field, then Return.
          panel->setDirectory(QString::fromStdString(folder));
          auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
          ASSERT_NE(name, nullptr);
          name->setText(QString::fromStdString(typed));
          // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
          // going through the base still runs the file dialog's own handling of the typed name.
          static_cast<QDialog*>(panel)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(top); box && box->button(QMessageBox::No)) {
          asked = box->text().toStdString();
          box->button(QMessageBox::No)->click();
        }
      }
    });
    user.start(10);
    EXPECT_FALSE(controller.runSavePanel(doc)) << typed;
    user.stop();
    EXPECT_NE(asked.find("already exists"), std::string::npos) << typed << ": replaced without asking";
    EXPECT_EQ(testsupport::readTextFile(existing + "/value.txt"), "fresh") << typed;
    // Declining must leave the document untitled. Had it taken the path anyway, the next plain
    // save would overwrite the other package without a question.
    EXPECT_FALSE(doc->filePath().has_value()) << typed;
    controller.closeDocument(doc);
  }
}

TEST_F(DocumentTest, TheOpenPanelStartsInTheLastFolderOpensProjectsAndRefusesOtherFoldersUnread) {
  // Gives the extension, the name shown to the user and the file that marks a folder as a project.
  // The expected labels and refusals below are built from these.
  controller.setDocumentType("tolvane", "Tolvane Project", "value.txt");
  auto* doc = text(controller.newDocument());
  const std::string project = folder + "/Live/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(project, &error));
  controller.closeDocument(doc);
  fs::create_directories(folder + "/Live/Plain");
  testsupport::writeTextFile(folder + "/Live/notes.txt", "not a project");
  base::UserDefaults::standard().set("TLLastDocumentFolder", folder + "/Live");

  // An empty walksInto means the panel closed after the first Return, and an empty says means no
  // refusal was shown. For "notes.txt" the panel closes and a message follows; for "Plain" it
  // stays open and there is no message.
  struct Case {
    std::string typed;
    bool opens;
    std::string walksInto;  // the panel stays open, in this folder
    std::string says;       // the refusal's reason
  } cases[] = {
      {"Song.tolvane", true, "", ""},
      // The project's own file is the project.
      {"Song.tolvane/value.txt", true, "", ""},
      // Other folders are walked through, never opened.
      {"Plain", false, folder + "/Live/Plain", ""},
      {"notes.txt", false, "", "not a Tolvane Project"},
  };
  for (const auto& c : cases) {
    std::string startedIn, endedIn, accept, name, type, kind;
    int step = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<QFileDialog*>(top);
        if (!panel || !panel->isVisible()) continue;
        // Tells the first tick from later ones. With "Plain", step 0 types the name and accepts,
        // the panel moves into that folder, and the next tick records it and cancels. With
        // "Song.tolvane" the panel is gone by then, so endedIn stays empty. Without the cancel,
        // runOpenPanel would never return for "Plain".
        if (step++ > 0) {
          // Still open after the user's Return: where it went, then Cancel.
          endedIn = panel->directory().absolutePath().toStdString();
          panel->reject();
          return;
        }
        startedIn = panel->directory().absolutePath().toStdString();
        // A panel of projects, not of folders.
        accept = panel->labelText(QFileDialog::Accept).toStdString();
        name = panel->labelText(QFileDialog::FileName).toStdString();
        if (auto* types = panel->findChild<QComboBox*>("fileTypeCombo")) type = types->currentText().toStdString();
        // Asks the panel's icon provider how it describes the project folder, which must be as a
        // project and not as an ordinary folder.
        kind = panel->iconProvider()->type(QFileInfo(QString::fromStdString(project))).toStdString();
        // The name typed, then Return.
        auto* field = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromStdString(c.typed));
        static_cast<QDialog*>(panel)->accept();
      }
    });
    user.start(10);
    TextDocument::reads = 0;
    controller.runOpenPanel();
    user.stop();
    EXPECT_EQ(startedIn, folder + "/Live") << c.typed;
    EXPECT_EQ(accept, "Open") << c.typed;
    EXPECT_EQ(name, "Project:") << c.typed;
    EXPECT_EQ(type, "Tolvane Project") << c.typed;
    EXPECT_EQ(kind, "Tolvane Project") << c.typed;
    EXPECT_EQ(endedIn, c.walksInto) << c.typed;
    ASSERT_EQ(controller.documents().size(), c.opens ? 1u : 0u) << c.typed;
    // A refused choice must be turned down before the document type is asked to read it, hence 0
    // reads and not merely a failed one.
    EXPECT_EQ(TextDocument::reads, c.opens ? 1 : 0) << c.typed;
    if (c.opens) {
      EXPECT_EQ(controller.documents().front()->filePath(), std::optional<std::string>(project)) << c.typed;
    }
    for (app::Document* d : controller.documents()) controller.closeDocument(d);
    // Gathers the text of the message boxes still showing and closes them, so that one case's
    // refusal is not mistaken for the next one's.
    std::string said;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        said += box->informativeText().toStdString();
        box->close();
      }
    // Both checks are needed. An empty text is found in any string, so for cases that expect no
    // refusal the next line always passes and this one does the work.
    EXPECT_EQ(said.empty(), c.says.empty()) << c.typed << ": " << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.typed << ": " << said;
  }
}

// Files may grow to 1 KiB at most while it lives (root writes through
// permission bits, but not through this), so a larger project cannot be written.
struct SmallFileLimit {
  // The limit and the signal handler belong to the whole process, so both are kept here to be put
  // back.
  rlimit saved{};
  void (*savedHandler)(int) = nullptr;
  SmallFileLimit() {
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, the "File too large" that the test expects.
    savedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, because a process without
    // privileges could not raise it again afterwards.
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SmallFileLimit() {
    // The limit goes back before the handler. The other way round there would be a moment when a
    // long write could kill the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
  }
};

// A failed save names the document as its window does and the folder the
// user chose, never the hidden folder the save fills nor the autosave's own name.
TEST_F(DocumentTest, AFailedSaveNamesTheDocumentAsItsWindowDoesAndNeverAHiddenPath) {
  testsupport::writeTextFile(folder + "/a file", "in the way");
  const struct {
    const char* name;
    bool titled;  // saved once to folder/Song.tolvane before
    std::string target;  // Save As to this path; empty: autosave
    std::string shownAs, message;  // the window's name of the document
  } cases[] = {
      {"untitled autosave", false, "", "Untitled",
       "The project file \u201cvalue.txt\u201d cannot be written: File too large."},
      {"titled save", true, "", "Song",
       "The project file \u201cvalue.txt\u201d cannot be written: File too large."},
      {"save as below a file", false, folder + "/a file/Song.tolvane", "Untitled",
       "The folder \u201c" + folder + "/a file\u201d cannot be created: Not a directory."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* doc = text(controller.newDocument());
    doc->package = true;
    app::Error error;
    if (c.titled) {
      ASSERT_TRUE(doc->saveToPath(folder + "/Song.tolvane", &error)) << error.message;
    }
    // At 4096 bytes this is over the limit of 1024, while the "fresh" of the first titled save
    // fits and was written without the limit. The case below a file fails earlier, when its folder
    // cannot be made.
    doc->value = std::string(4096, 'x');
    doc->updateChangeCount(app::ChangeType::Done);
    bool saved = true;
    {
      // Lives just for the one call, since the limit would also hit other files this process
      // writes, such as a log of the test results.
      SmallFileLimit limit;
      saved = c.target.empty() ? doc->autosave(&error) : doc->saveToPath(c.target, &error);
    }
    EXPECT_FALSE(saved);
    // rfind from position 0 tests for a prefix, so a name that continues after "Untitled" is
    // accepted. The title check below then uses the full name.
    EXPECT_EQ(doc->displayName().rfind(c.shownAs, 0), 0u) << doc->displayName();
    EXPECT_EQ(error.title, "The document \u201c" + doc->displayName() + "\u201d could not be saved.");
    EXPECT_EQ(error.message, c.message);
    // A path with a hidden component contains "/.", so this catches a temporary folder in the
    // message whatever it is called.
    EXPECT_EQ(error.message.find("/."), std::string::npos) << error.message;
    controller.closeDocument(doc);
  }
}

TEST_F(DocumentTest, SavingIntoAReadOnlyFolderFailsWithAClearErrorAndChangesNothing) {
  // Root writes through permission bits; /proc refuses everyone.
  std::string readOnly = folder + "/locked";
  if (geteuid() == 0) {
    readOnly = "/proc";
  } else {
    fs::create_directories(readOnly);
    // Mode 0500 lets the owner list and enter the folder but not create anything in it, so the
    // save fails at its first write there.
    chmod(readOnly.c_str(), 0500);
  }
  auto* doc = text(controller.newDocument());
  doc->updateChangeCount(app::ChangeType::Done);
  app::Error error;
  EXPECT_FALSE(doc->saveToPath(readOnly + "/Song.tolvane", &error));
  EXPECT_NE(error.title.find("could not be saved"), std::string::npos);
  EXPECT_NE(error.message.find("cannot write"), std::string::npos) << error.message;
  EXPECT_FALSE(doc->filePath().has_value());
  EXPECT_TRUE(doc->isDocumentEdited());
  EXPECT_FALSE(fs::exists(readOnly + "/Song.tolvane"));
}

TEST_F(DocumentTest, APackagesFileStandsForItsPackage) {
  controller.setDocumentType("tolvane", "Tolvane Project", "value.txt");
  testsupport::writeTextFile(folder + "/Song.tolvane/value.txt", "played");
  testsupport::writeTextFile(folder + "/Plain/value.txt", "stray");
  app::Error error;
  // Opens by the inner file, but the document must take the package as its path. Otherwise later
  // saves would aim at value.txt, and opening the folder would make a second document.
  app::Document* opened = controller.openDocument(folder + "/Song.tolvane/value.txt", &error);
  ASSERT_NE(opened, nullptr) << error.message;
  EXPECT_EQ(opened->filePath(), std::optional<std::string>(folder + "/Song.tolvane"));
  EXPECT_EQ(text(opened)->value, "played");
  // The same project by its folder is the document already open.
  EXPECT_EQ(controller.openDocument(folder + "/Song.tolvane", &error), opened);
  EXPECT_EQ(controller.documents().size(), 1u);
  // The file outside a project is no project.
  EXPECT_EQ(controller.openDocument(folder + "/Plain/value.txt", &error), nullptr);
  EXPECT_NE(error.message.find("a project is a folder named NAME.tolvane holding value.txt"), std::string::npos)
      << error.message;
  controller.closeDocument(opened);
}

TEST_F(DocumentTest, WhatIsNoReadableProjectIsNotOpened) {
  fs::create_directories(folder + "/Plain");
  fs::create_directories(folder + "/Empty.tolvane");
  testsupport::writeTextFile(folder + "/Broken.tolvane/value.txt", "damaged");
  testsupport::writeTextFile(folder + "/file.tolvane", "not a folder");
  // Each path fails for a different reason: a folder without the extension, the extension on a
  // plain file, nothing there, a package without its file, and a package whose file refuses to
  // load. The fourth gets no message from readFromPath, so the wording is the controller's; the
  // fifth keeps the document's own.
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {folder + "/Plain", "not a Tolvane Project"},
      {folder + "/file.tolvane", "not a Tolvane Project"},
      {folder + "/Missing.tolvane", "no such file"},
      {folder + "/Empty.tolvane", "missing or damaged"},
      {folder + "/Broken.tolvane", "The value file is damaged."},
  };
  for (const auto& c : cases) {
    app::Error error;
    EXPECT_EQ(controller.openDocument(c.path, &error), nullptr) << c.path;
    EXPECT_NE(error.title.find("could not be opened"), std::string::npos) << c.path;
    EXPECT_NE(error.message.find(c.why), std::string::npos) << c.path << ": " << error.message;
  }
  EXPECT_TRUE(controller.documents().empty());
  EXPECT_EQ(testsupport::readTextFile(folder + "/Broken.tolvane/value.txt"), "damaged");
}

TEST_F(DocumentTest, ErrorsAppearAsAWindowModalSheetOnTheDocumentsWindow) {
  auto* doc = controller.newDocument();
  bool dismissed = false;
  doc->presentError({"The document could not be saved.", "why"}, [&] { dismissed = true; });
  QMessageBox* sheet = sheetOn(doc->firstWindow());
  ASSERT_NE(sheet, nullptr);
  // Window modality blocks just this document's window, so other open documents stay usable while
  // the error is shown.
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->text(), "The document could not be saved.");
  sheet->button(QMessageBox::Ok)->click();
  // Waits in the event loop because the callback need not have run by the time click returns.
  EXPECT_TRUE(spinUntil([&] { return dismissed; }));
}

TEST_F(DocumentTest, UntitledDocumentsAutosaveToOurFolderAndAreOfferedBackAfterACrash) {
  // The delay is set for the class, not for one document. A short one lets the autosave fire while
  // spinUntil is waiting.
  app::Document::setAutosaveDelay(std::chrono::milliseconds(10));
  auto* doc = text(controller.newDocument());
  doc->value = "unsaved work";
  doc->updateChangeCount(app::ChangeType::Done);
  ASSERT_TRUE(spinUntil([&] { return controller.autosavedPackages().size() == 1; }));
  // An autosave is not a save: the work has no place of the user's choosing yet, so closing must
  // still ask.
  EXPECT_TRUE(doc->isDocumentEdited());

  // A second controller stands for the next launch after a crash.
  app::DocumentController next;
  next.setDocumentFactory([] { return std::make_unique<TextDocument>(); });
  // The shared folder is the only link between the two controllers, as it would be between two
  // runs of the program.
  next.setAutosaveFolder(controller.autosaveFolder());
  int asked = 0;
  // Stands in for the question to the user. It receives the number of packages found, and true
  // means recover them.
  next.setRecoveryPrompt([&](int count) {
    asked = count;
    return true;
  });
  EXPECT_EQ(next.recoverAutosavedDocuments(), 1);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(next.documents().size(), 1u);
  auto* recovered = text(next.documents().front());
  EXPECT_EQ(recovered->value, "unsaved work");
  EXPECT_TRUE(recovered->isDocumentEdited());
  // Its title has the "*" of a document with unsaved changes, as closing it asks to save.
  ASSERT_NE(recovered->firstWindow(), nullptr);
  EXPECT_TRUE(recovered->firstWindow()->isWindowModified());
  EXPECT_FALSE(recovered->filePath().has_value());

  // Saved for real, the autosave goes away.
  app::Error error;
  ASSERT_TRUE(recovered->saveToPath(folder + "/Kept.tolvane", &error));
  controller.closeDocument(doc);
  EXPECT_TRUE(next.autosavedPackages().empty());
}

TEST_F(DocumentTest, ARecoveredDocumentNeverSharesItsAutosaveWithANewOne) {
  // The crashed run had this process's id (ids repeat, in a sandbox on every launch).
  const std::string leftover =
      controller.autosaveFolder() + "/Untitled-" + std::to_string(getpid()) + "-1.tolvane";
  // Takes the name a first untitled document of this process could choose, so the new document
  // below has a real chance of colliding with it.
  testsupport::writeTextFile(leftover + "/value.txt", "rescued");
  controller.setRecoveryPrompt([](int) { return true; });
  ASSERT_EQ(controller.recoverAutosavedDocuments(), 1);
  auto* recovered = controller.documents().front();
  ASSERT_EQ(recovered->autosavePath(), leftover);

  auto* fresh = controller.newDocument();
  EXPECT_NE(fresh->autosavePath(), leftover);
  app::Error error;
  // With a shared path this would put "fresh" over "rescued", and the last check would catch it.
  ASSERT_TRUE(fresh->autosave(&error)) << error.message;
  controller.closeDocument(fresh);
  // The recovered work is still kept, untouched.
  EXPECT_EQ(testsupport::readTextFile(leftover + "/value.txt"), "rescued");
}

TEST_F(DocumentTest, DiscardingTheOfferRemovesTheAutosaves) {
  testsupport::writeTextFile(controller.autosaveFolder() + "/Untitled-1-1.tolvane/value.txt", "old");
  // Answering false discards the offer: nothing is recovered, so the count is 0, and the packages
  // are deleted so that the next launch does not ask again.
  controller.setRecoveryPrompt([](int) { return false; });
  EXPECT_EQ(controller.recoverAutosavedDocuments(), 0);
  EXPECT_TRUE(controller.autosavedPackages().empty());
  EXPECT_TRUE(controller.documents().empty());
}

TEST_F(DocumentTest, ClosingATitledEditedDocumentSavesItInPlace) {
  auto* doc = text(controller.newDocument());
  const std::string path = folder + "/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error));
  doc->value = "later";
  doc->updateChangeCount(app::ChangeType::Done);
  bool closed = false;
  // A document with a path is saved without a question. The result is checked straight away with
  // no event loop in between, so the whole close has to finish within this call.
  controller.performClose(doc, [&](bool c) { closed = c; });
  EXPECT_TRUE(closed);
  EXPECT_EQ(testsupport::readTextFile(path + "/value.txt"), "later");
}

TEST_F(DocumentTest, ClosingAnEditedUntitledDocumentAsksAndCancelKeepsIt) {
  auto* doc = controller.newDocument();
  doc->updateChangeCount(app::ChangeType::Done);
  int answers = 0;
  // Starts as true so that the callback has to set it to false, and the counter shows that the
  // callback ran once.
  bool closed = true;
  controller.performClose(doc, [&](bool c) {
    closed = c;
    ++answers;
  });
  QMessageBox* sheet = sheetOn(doc->firstWindow());
  ASSERT_NE(sheet, nullptr);
  // The escape button is the one Qt presses for the Escape key, which finds Cancel without
  // depending on its label.
  sheet->escapeButton()->click();
  ASSERT_TRUE(spinUntil([&] { return answers == 1; }));
  EXPECT_FALSE(closed);
  EXPECT_EQ(controller.documents().size(), 1u);
}

TEST_F(DocumentTest, RevertReadsThePackageAgain) {
  auto* doc = text(controller.newDocument());
  const std::string path = folder + "/Song.tolvane";
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error));
  doc->value = "unsaved";
  doc->updateChangeCount(app::ChangeType::Done);
  ASSERT_TRUE(controller.revertDocument(doc, &error));
  ASSERT_EQ(controller.documents().size(), 1u);
  // Fetched from the controller again instead of using doc, because a revert may put a new
  // document in place of the old one.
  EXPECT_EQ(text(controller.documents().front())->value, "fresh");
  EXPECT_FALSE(controller.documents().front()->isDocumentEdited());
}

class CountingUndo : public app::UndoSource {
 public:
  bool canUndo() const override { return pending > 0; }
  std::string undoActionName() const override { return "Change Key"; }
  // Does not check for zero, so callers must ask canUndo first; an extra call would take pending
  // to -1.
  void undo() override { --pending, ++undone; }
  bool canRedo() const override { return false; }
  std::string redoActionName() const override { return {}; }
  void redo() override {}
  int pending = 0, undone = 0;
};

// A text document with an undo history the test can set directly. The source is a member, so the
// pointer handed out is good for as long as the document lives.
class UndoDocument : public TextDocument {
 public:
  app::UndoSource* undoSource() override { return &undo; }
  CountingUndo undo;
};

TEST_F(DocumentTest, EditMenuShowsTheUndoActionNameAndOffersNoRedo) {
  // Must come before newDocument, because the cast below relies on the new factory having made the
  // document.
  controller.setDocumentFactory([] { return std::make_unique<UndoDocument>(); });
  auto* doc = static_cast<UndoDocument*>(controller.newDocument());
  app::MenuItem undo("Undo", "undo"), redo("Redo", "redo");
  // Validating does two things: it returns whether the item is enabled and it rewrites the item's
  // title. With one pending step "Undo" becomes "Undo Change Key", and once that step is undone
  // the plain title has to return.
  EXPECT_FALSE(doc->validateMenuItem(undo));
  doc->undo.pending = 1;
  EXPECT_TRUE(doc->validateMenuItem(undo));
  EXPECT_EQ(undo.title(), "Undo Change Key");
  EXPECT_TRUE(doc->performAction("undo", &undo));
  EXPECT_EQ(doc->undo.undone, 1);
  EXPECT_FALSE(doc->validateMenuItem(undo));
  EXPECT_EQ(undo.title(), "Undo");
  EXPECT_FALSE(doc->validateMenuItem(redo));
}

TEST_F(DocumentTest, ClosingTheLastDocumentIsToldOnceAndARevertIsNoClose) {
  int told = 0;
  controller.setLastDocumentClosedHandler([&] { ++told; });
  auto* first = text(controller.newDocument());
  auto* second = text(controller.newDocument());
  app::Error error;
  // A revert needs a package on disk to read from, so the second document is saved first.
  ASSERT_TRUE(second->saveToPath(folder + "/Song.tolvane", &error));
  ASSERT_TRUE(controller.revertDocument(second, &error));
  // Neither document was edited, so closing asks nothing. The count of open documents goes from 2
  // through the revert, still 2, to 1 here with no call, and to 0 at the last close with exactly
  // one.
  controller.performClose(first);
  EXPECT_EQ(told, 0);
  ASSERT_EQ(controller.documents().size(), 1u);
  controller.performClose(controller.documents().front());
  EXPECT_EQ(told, 1);
}

}  // namespace
