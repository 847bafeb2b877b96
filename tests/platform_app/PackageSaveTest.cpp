// Saves cut short, autosave off the main thread, autosaves that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/PackageSave.h"
#include "tests/platform_app/AppTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {
namespace fs = std::filesystem;
using testsupport::application;
using testsupport::spinUntil;

// A package holding "value.txt", given as bytes (written on the disk queue);
// "damaged" cannot be read.
class BytesDocument : public app::Document {
 public:
  // Written out as value.txt and replaced by a read; an untouched document therefore saves as
  // "fresh", which the launch test looks for.
  std::string value = "fresh";
  // A missing value.txt fails without a message, while "damaged" fails with one that the user
  // should later see. value is overwritten before the check, so a failed read changes it too.
  bool readFromPath(const std::string& path, app::Error* error) override {
    if (!fs::exists(path + "/value.txt")) return false;
    value = testsupport::readTextFile(path + "/value.txt");
    if (value == "damaged" && error) error->message = "The value file is damaged.";
    return value != "damaged";
  }
  // Fails on purpose: a save that succeeds in these tests must have taken its bytes from
  // packageContents().
  bool writeToPath(const std::string&, app::Error*) override { return false; }
  bool writesPackageContents() const override { return true; }
  // Lists value.txt alone, so anything else found in a package after a second save was carried
  // over from the package already there.
  bool packageContents(app::PackageContents* contents, app::Error*) override {
    contents->emplace_back("value.txt", value);
    return true;
  }
};

class PackageSaveTest : public ::testing::Test {
 protected:
  // The factory has to be set before a document is made, because bytes() casts what the controller
  // returns without checking its type.
  void SetUp() override {
    application();
    controller.setDocumentFactory([] { return std::make_unique<BytesDocument>(); });
    controller.setAutosaveFolder(testsupport::makeTempFolder("autosave"));
    folder = testsupport::makeTempFolder("docs");
  }
  // The hooks belong to the class, not to one object, and the tests' lambdas capture locals by
  // reference. Clearing them here covers a test that an ASSERT ends early, before it reaches its
  // own reset.
  void TearDown() override {
    app::PackageSave::setStepHookForTesting(nullptr);
    app::PackageSave::setSyncHookForTesting(nullptr);
    app::PackageSave::setNoExchangeForTesting(false);
    // A box left open would be found by shownText() in the next test and taken for that test's
    // notice.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
  }
  // A null document stays null through the cast, so callers can still compare the result with
  // nullptr.
  static BytesDocument* bytes(app::Document* d) { return static_cast<BytesDocument*>(d); }
  // Sorted, since a directory is listed in no fixed order. Names starting with a dot are included,
  // so a temporary folder left beside a package shows up in the comparison; subfolders are not
  // entered.
  std::vector<std::string> entries(const std::string& in) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(in)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Joins both texts of the first visible message box, or returns an empty string when none is
  // showing.
  std::string shownText() const {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
        return box->text().toStdString() + " " + box->informativeText().toStdString();
    return {};
  }

  app::DocumentController controller;
  // Kept apart from the autosave folder, so that a listing shows the packages and whatever a save
  // left beside them.
  std::string folder;
};

// Each case saves "old", stops a save of "new" at one step, then recovers as a launch would.
// Either value may survive; what counts is one whole package under the name, the user's file in
// it, and nothing left over.
TEST_F(PackageSaveTest, ASaveCutShortAtAnyStepLeavesTheWholePackageUnderItsNameOnceLaunched) {
  // exchange chooses between two ways of swapping the packages. "set aside" and "put in place" are
  // listed just for the way without an exchange, while "swap" and "clean" are tried with both.
  struct Case {
    std::string step;
    bool exchange;
  } cases[] = {{"name the folder", true}, {"fill", true}, {"carry", true}, {"swap", true}, {"clean", true},
               {"swap", false}, {"set aside", false}, {"put in place", false}, {"clean", false}};
  for (const auto& c : cases) {
    const std::string where = c.step + (c.exchange ? "" : " (no exchange)");
    const std::string path = folder + "/Song.tolvane";
    fs::remove_all(path);
    auto* doc = bytes(controller.newDocument());
    doc->value = "old";
    app::Error error;
    ASSERT_TRUE(doc->saveToPath(path, &error)) << error.message;
    // The document knows nothing of this file, so it survives a save only if the save brings it
    // along from the old package.
    testsupport::writeTextFile(path + "/notes.txt", "kept by the user");

    doc->value = "new";
    app::PackageSave::setNoExchangeForTesting(!c.exchange);
    // Returning false cuts the save at that step: in the case "fill", the hook answers true to
    // other steps and false to "fill".
    app::PackageSave::setStepHookForTesting([&](const std::string& step) { return step != c.step; });
    // The result is left unchecked, since the case is judged by what the disk holds afterwards.
    doc->save(&error);
    // Recovery and the later save must run uncut. The exchange setting stays as the case chose it
    // until recovery is done.
    app::PackageSave::setStepHookForTesting(nullptr);
    controller.closeDocument(doc);

    // The next launch.
    controller.recoverInterruptedSaves();
    ASSERT_TRUE(fs::is_directory(path)) << where;
    const std::string value = testsupport::readTextFile(path + "/value.txt");
    EXPECT_TRUE(value == "old" || value == "new") << where << ": " << value;
    EXPECT_EQ(testsupport::readTextFile(path + "/notes.txt"), "kept by the user") << where;
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Song.tolvane"}) << where;
    EXPECT_TRUE(entries(app::Document::saveJournalFolder()).empty()) << where;
    // A later save goes through.
    app::PackageSave::setNoExchangeForTesting(false);
    auto* again = bytes(controller.openDocument(path, &error));
    ASSERT_NE(again, nullptr) << where << ": " << error.message;
    again->value = "later";
    EXPECT_TRUE(again->save(&error)) << error.message;
    EXPECT_EQ(testsupport::readTextFile(path + "/value.txt"), "later");
    controller.closeDocument(again);
  }
  // Where the package was missing, the user is told it was put back.
  EXPECT_NE(shownText().find("put back"), std::string::npos) << shownText();
}

// A save killed while its note was written leaves the note's own half-written
// file; the next launch clears it with the rest.
TEST_F(PackageSaveTest, TheLaunchRemovesNotesCutShortWhileTheyWereWritten) {
  const std::string path = folder + "/Song.tolvane";
  auto* doc = bytes(controller.newDocument());
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error)) << error.message;
  controller.closeDocument(doc);
  const std::string journal = app::Document::saveJournalFolder();
  // The folder may not exist yet if no save has needed it; creating one that exists is no error.
  fs::create_directories(journal);
  // Three kinds of leftover: a dotted name with text that breaks off, a dotted name with no bytes,
  // and a plain note name with no bytes.
  testsupport::writeTextFile(journal + "/.save-Ab12Cd.Xy34Zw", "<?xml version=\"1.0\"?><plist><dict><key>tar");
  testsupport::writeTextFile(journal + "/.save-Qq11Ww.Ee22Rr", "");
  testsupport::writeTextFile(journal + "/save-Zz99Yy", "");
  controller.recoverInterruptedSaves();
  EXPECT_TRUE(entries(journal).empty());
  // Clearing the notes must not touch a package whose save was finished.
  EXPECT_EQ(entries(folder), std::vector<std::string>{"Song.tolvane"});
  EXPECT_EQ(testsupport::readTextFile(path + "/value.txt"), "fresh");
}

// Before the new package takes the old one's name, every file and folder in it
// is on the disk: after a power cut the package under the name is whole.
TEST_F(PackageSaveTest, EveryFileAndFolderOfTheNewPackageIsSyncedBeforeTheSwap) {
  const std::string path = folder + "/Song.tolvane";
  auto* doc = bytes(controller.newDocument());
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(path, &error)) << error.message;
  // Files the document does not write, two of them in nested folders, so the sync check also
  // covers what is carried over.
  testsupport::writeTextFile(path + "/notes.txt", "kept by the user");
  testsupport::writeTextFile(path + "/Takes/Take 1/take.mid", "MThd");
  testsupport::writeTextFile(path + "/Takes/readme.txt", "takes");

  // Guards everything both hooks share with this thread, as package contents are written on the
  // disk queue.
  std::mutex mutex;
  std::vector<std::string> synced;
  // Turns true at the "swap" step; paths synced from then on go to late, where they cannot satisfy
  // the check.
  bool swapped = false;
  std::vector<std::string> late;
  std::string temporary;
  app::PackageSave::setSyncHookForTesting([&](const std::string& synced_path) {
    std::lock_guard lock(mutex);
    (swapped ? late : synced).push_back(synced_path);
  });
  app::PackageSave::setStepHookForTesting([&](const std::string& step) {
    std::lock_guard lock(mutex);
    // The new package still has its temporary name here. Its ending is not known beforehand, so
    // the folder is found by its prefix: rfind with position 0 matches at the start of the name
    // only.
    if (step == "swap") {
      swapped = true;
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".Song.tolvane.saving-", 0) == 0) temporary = e.path().string();
    }
    return true;
  });
  doc->value = "new";
  ASSERT_TRUE(doc->save(&error)) << error.message;
  controller.closeDocument(doc);
  app::PackageSave::setSyncHookForTesting(nullptr);
  app::PackageSave::setStepHookForTesting(nullptr);

  std::lock_guard lock(mutex);
  ASSERT_FALSE(temporary.empty());
  // The empty entry stands for the package folder itself, which has to be synced like its
  // contents.
  for (const char* inside : {"", "/value.txt", "/notes.txt", "/Takes", "/Takes/readme.txt", "/Takes/Take 1",
                             "/Takes/Take 1/take.mid"}) {
    EXPECT_NE(std::find(synced.begin(), synced.end(), temporary + inside), synced.end())
        << "not synced before the swap: " << inside;
  }
  EXPECT_EQ(testsupport::readTextFile(path + "/Takes/Take 1/take.mid"), "MThd");
  EXPECT_EQ(testsupport::readTextFile(path + "/value.txt"), "new");
}

TEST_F(PackageSaveTest, ANewPackageFollowsTheUmask) {
  auto* doc = controller.newDocument();
  // umask returns the mask it replaces, kept here to be put back. New folders start from 0777: 022
  // leaves 0755 and 027 leaves 0750.
  const mode_t saved = ::umask(022);
  app::Error error;
  ASSERT_TRUE(doc->saveToPath(folder + "/Open.tolvane", &error));
  ::umask(027);
  ASSERT_TRUE(doc->saveToPath(folder + "/Group.tolvane", &error));
  ::umask(saved);
  struct stat st {};
  ::stat((folder + "/Open.tolvane").c_str(), &st);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so those must be clear
  // as well.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ::stat((folder + "/Group.tolvane").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(PackageSaveTest, AutosaveWritesOnTheDiskQueueAndAChangeMadeMeanwhileStaysUnsaved) {
  app::Document::setAutosaveDelay(std::chrono::milliseconds(1));
  auto* doc = bytes(controller.newDocument());
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  // Polled by the main thread without the mutex. writer is stored before this turns true, so it
  // can be read once true is seen.
  std::atomic<bool> writing{false};
  std::thread::id writer;
  app::PackageSave::setStepHookForTesting([&](const std::string& step) {
    if (step != "fill") return true;
    std::unique_lock lock(mutex);
    writer = std::this_thread::get_id();
    writing = true;
    // Waiting gives up the mutex, which lets the main thread take it to set release. The limit of
    // ten seconds keeps a failed test from blocking the queue for good.
    released.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return true;
  });
  doc->value = "first";
  doc->updateChangeCount(app::ChangeType::Done);
  // The main thread goes on while the write waits on the disk queue.
  ASSERT_TRUE(spinUntil([&] { return writing.load(); }));
  EXPECT_NE(writer, std::this_thread::get_id());
  doc->value = "second";
  doc->updateChangeCount(app::ChangeType::Done);
  // Raised before the last change is reported, so that the file can be checked while it still
  // holds the first write.
  app::Document::setAutosaveDelay(std::chrono::seconds(60));
  doc->updateChangeCount(app::ChangeType::Done);  // the next autosave is far away
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  const std::string autosaved = doc->autosavePath() + "/value.txt";
  ASSERT_TRUE(spinUntil([&] { return fs::exists(autosaved); }));
  // A condition that is never true just runs the event loop for 100 ms, giving the end of the
  // write time to reach the document.
  spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(testsupport::readTextFile(autosaved), "first");
  // The finished write covered "first" only; counting "second" as autosaved would lose it in a
  // crash.
  EXPECT_TRUE(doc->hasUnautosavedChanges());
  // The delay is shared by the whole class and would otherwise stay at 60 seconds for later tests.
  app::Document::setAutosaveDelay(std::chrono::milliseconds(5000));
}

TEST_F(PackageSaveTest, AnAutosaveThatCannotBeReadIsKeptAsideAndTheUserIsTold) {
  const std::string leftover = controller.autosaveFolder() + "/Untitled-1-1.tolvane";
  testsupport::writeTextFile(leftover + "/value.txt", "damaged");
  controller.setRecoveryPrompt([](int) { return true; });
  // The prompt agreed to recovery, yet the count is 0 because the one package found could not be
  // read.
  EXPECT_EQ(controller.recoverAutosavedDocuments(), 0);
  const std::string kept = controller.autosaveFolder() + "/Unreadable/Untitled-1-1.tolvane";
  EXPECT_EQ(testsupport::readTextFile(kept + "/value.txt"), "damaged");
  // It is not offered again, and the user learns where it is.
  EXPECT_TRUE(controller.autosavedPackages().empty());
  // The notice has to say what happened, where the package was moved and the reason given by
  // readFromPath().
  const std::string shown = shownText();
  EXPECT_NE(shown.find("could not be reopened"), std::string::npos) << shown;
  EXPECT_NE(shown.find(kept), std::string::npos) << shown;
  EXPECT_NE(shown.find("The value file is damaged."), std::string::npos) << shown;
}

}  // namespace
