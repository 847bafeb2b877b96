/*
 * Keeps the list of open documents and takes each one through its life: made by the factory, given
 * a file path or an autosave name, read if it comes from disk, then adopted into documents_ with
 * its windows shown. Closing takes a document out of that list at once but parks it in closing_
 * until the main queue comes round. An untitled document is one without a file path, and that
 * decides between saving in place and asking where. At launch, interrupted saves are put back
 * first, then the given paths are opened, then leftover autosaves are offered.
 */
#include "platform/app/DocumentController.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QMessageBox>
#include <algorithm>
#include <filesystem>

#include "platform/app/Document.h"
#include "platform/app/Window.h"
#include "platform/app/WindowController.h"
#include "platform/app/PackageSave.h"
#include "platform/app/ProjectPanel.h"
#include "platform/base/DiskQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/UserDefaults.h"

namespace app {
namespace fs = std::filesystem;

namespace {
std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

// Gives one spelling per place, so that paths can be compared as strings. weakly_canonical
// resolves links in the part that exists and tidies the rest, so a package not yet written works
// too.
std::string normalized(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
  // Resolving can fail, for instance on a loop of links; the path is then tidied by its text
  // alone.
  if (ec) p = fs::absolute(path).lexically_normal();
  // With its trailing slash, "/a/Song.tolvane/" would have an empty filename and no extension, and
  // its parent would be the package itself. The size test keeps "/" whole.
  std::string text = p.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

QWidget* activeWindow() { return QApplication::activeWindow(); }
}  // namespace

DocumentController::DocumentController() {
  addAction("newDocument", [this](MenuItem*) { newDocument(); });
  addAction("openDocument", [this](MenuItem*) { runOpenPanel(); });
}

DocumentController::~DocumentController() {
  // The documents go here, while the other members are still whole, and not during member
  // destruction, when the handlers declared after them are already gone.
  closing_.clear();
  documents_.clear();
}

void DocumentController::setDocumentType(std::string extension, std::string typeName, std::string packageFile) {
  extension_ = std::move(extension);
  typeName_ = std::move(typeName);
  packageFile_ = std::move(packageFile);
}

// Goes by names alone, without touching the disk. With extension "tolvane" and package file
// "main.dat", "/a/Song.tolvane/main.dat" gives "/a/Song.tolvane", while "/a/main.dat" comes back
// unchanged.
std::string DocumentController::packageForPath(const std::string& path) const {
  const fs::path given(path);
  if (!packageFile_.empty() && given.filename() == packageFile_ && given.parent_path().extension() == "." + extension_)
    return given.parent_path().string();
  return path;
}

// The pointers are borrowed: documents_ keeps ownership, and the pointer to a closed document dies
// soon after closeDocument.
std::vector<Document*> DocumentController::documents() const {
  std::vector<Document*> out;
  for (const auto& d : documents_) out.push_back(d.get());
  return out;
}

Document* DocumentController::documentForPath(const std::string& path) const {
  // Both sides are normalized, so a link to an open package finds the same document. Untitled
  // documents and those waiting in closing_ are not matched.
  const std::string wanted = normalized(path);
  for (const auto& d : documents_)
    if (d->filePath() && normalized(*d->filePath()) == wanted) return d.get();
  return nullptr;
}

std::unique_ptr<Document> DocumentController::make() { return factory_ ? factory_() : nullptr; }

Document* DocumentController::adopt(std::unique_ptr<Document> document) {
  // The document must not be null. It joins the list before its windows are made, so code run
  // while making them already finds it in documents().
  Document* raw = document.get();
  documents_.push_back(std::move(document));
  raw->makeWindowControllers();
  raw->showWindows();
  return raw;
}

void DocumentController::assignAutosavePath(Document& document) {
  if (autosaveFolder_.empty()) return;
  // A crashed run's leftovers keep their names once reopened, and process ids
  // come round again (in a sandbox they often repeat on every launch): a name in
  // use on disk or by an open document would have two documents share, and
  // delete, one autosave.
  for (;;) {
    // With process id 50 the first try is "Untitled-50-1.tolvane"; if that is taken, the count
    // moves on to "Untitled-50-2.tolvane". The count is not set back, so names of closed documents
    // are not used again in this run.
    const std::string name = "Untitled-" + std::to_string(getpid()) + "-" + std::to_string(++autosaveCount_) + "." + extension_;
    const std::string path = (fs::path(autosaveFolder_) / name).string();
    std::error_code ec;
    // symlink_status looks at the name itself, so a link that leads nowhere counts as taken too.
    const bool taken = fs::exists(fs::symlink_status(path, ec)) ||
                       std::any_of(documents_.begin(), documents_.end(), [&](const auto& d) { return d->autosavePath() == path; });
    if (taken) continue;
    document.setAutosavePath(path);
    return;
  }
}

Document* DocumentController::newDocument() {
  auto document = make();
  if (!document) return nullptr;
  // Counted after the factory has delivered, so a failed attempt uses up no number.
  document->setUntitledNumber(++untitledCount_);
  assignAutosavePath(*document);
  return adopt(std::move(document));
}

Document* DocumentController::openDocument(const std::string& path, Error* error) {
  const std::string full = packageForPath(normalized(path));
  const std::string name = fs::path(full).filename().string();
  // Checked before the disk is, so an open document comes forward even if its folder has since
  // gone.
  if (Document* open = documentForPath(full)) {
    open->showWindows();
    return open;
  }
  auto fail = [&](const std::string& why) -> Document* {
    if (error) *error = {"The document " + quoted(name) + " could not be opened.", why};
    return nullptr;
  };
  std::error_code ec;
  if (!fs::exists(full, ec)) return fail("There is no such file or folder.");
  if (!fs::is_directory(full, ec) || fs::path(full).extension() != "." + extension_)
    return fail("It is not a " + typeName_ + ": a project is a folder named NAME." + extension_ +
                (packageFile_.empty() ? "" : " holding " + packageFile_) + ".");
  auto document = make();
  if (!document) return fail("No document can be made.");
  document->setFilePath(full);
  Error read;
  // A document that fails to read is destroyed on return without ever having entered the list.
  if (!document->readFromPath(full, &read))
    return fail(read.message.empty() ? "Its project file is missing or damaged." : read.message);
  return adopt(std::move(document));
}

bool DocumentController::revertDocument(Document* document, Error* error) {
  // An untitled document has nothing on disk to go back to; this answers false and leaves error as
  // it was.
  if (!document || !document->filePath()) return false;
  const std::string path = *document->filePath();
  auto fresh = make();
  if (!fresh) return false;
  fresh->setFilePath(path);
  Error read;
  if (!fresh->readFromPath(path, &read)) {
    if (error)
      *error = {"The document " + quoted(document->displayName()) + " could not be reverted.",
                read.message.empty() ? "Its project file is missing or damaged." : read.message};
    return false;
  }
  // Taken before closeDocument hides the window. The old document leaves the list before the fresh
  // one joins it, so the path does not stand for two at once; the fresh one goes to the end of the
  // list.
  QRect frame;
  if (Window* old = document->firstWindow()) frame = old->geometry();
  closeDocument(document);
  Document* reopened = adopt(std::move(fresh));
  if (Window* window = reopened->firstWindow(); window && frame.isValid()) window->setGeometry(frame);
  return true;
}

bool DocumentController::saveDocument(Document* document) {
  if (!document) return false;
  // False from the panel can mean a cancel as well as a failure, and a failure has already been
  // shown there.
  if (!document->filePath()) return runSavePanel(document);
  Error error;
  if (document->save(&error)) return true;
  document->presentError(error);
  return false;
}

namespace {

// Where the open and save panels start: the folder last used, else home.
constexpr const char* kLastFolderKey = "TLLastDocumentFolder";

QString lastFolder() {
  // The stored folder may be unset or gone by now; is_directory with an error code answers false
  // instead of throwing, and home is used.
  const std::string stored = base::UserDefaults::standard().string(kLastFolderKey);
  std::error_code ec;
  return !stored.empty() && fs::is_directory(stored, ec) ? QString::fromStdString(stored) : QDir::homePath();
}

// Expects a normalized path to the package itself: with a trailing slash, the parent would be the
// package and not the folder around it.
void rememberFolderOf(const std::string& package) {
  base::UserDefaults::standard().set(kLastFolderKey, fs::path(package).parent_path().string());
}

}  // namespace

bool DocumentController::runSavePanel(Document* document) {
  if (!document) return false;
  const QString start = document->filePath() ? QString::fromStdString(fs::path(*document->filePath()).parent_path().string())
                                             : lastFolder();
  ProjectPanel panel(document->firstWindow(), ProjectPanel::Mode::Save, start, extension_, typeName_, packageFile_);
  panel.selectFile(QString::fromStdString(document->displayName() + "." + extension_));
  const QString chosen = panel.run();
  if (chosen.isEmpty()) return false;
  std::string path = chosen.toStdString();
  // Done before the existence check, so the question is about the final name. "Song" becomes
  // "Song.tolvane", and "Song.v2" becomes "Song.v2.tolvane".
  if (fs::path(path).extension() != "." + extension_) path += "." + extension_;
  std::error_code ec;
  // Choosing the document's own package again is an ordinary save and needs no question, however
  // the path is spelled.
  const bool own = document->filePath() && normalized(*document->filePath()) == normalized(path);
  if (!own && fs::exists(fs::symlink_status(path, ec))) {
    const QString question = QString::fromStdString(quoted(fs::path(path).filename().string()) +
                                                    " already exists. Do you want to replace it?");
    // No is the default, so pressing Return out of habit does not replace the package.
    if (QMessageBox::warning(document->firstWindow(), "Save", question, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
      return false;
  }
  Error error;
  if (document->saveToPath(path, &error)) {
    rememberFolderOf(normalized(path));
    return true;
  }
  document->presentError(error);
  return false;
}

void DocumentController::runOpenPanel() {
  // The refusal goes on the window the panel was opened over: just after the
  // panel closes, the active window may still be the panel.
  const QPointer<QWidget> owner = activeWindow();
  ProjectPanel panel(owner, ProjectPanel::Mode::Open, lastFolder(), extension_, typeName_, packageFile_);
  const QString chosen = panel.run();
  if (chosen.isEmpty()) return;
  Error error;
  // The package is what counts here, not the picked file: the parent of a file inside a package is
  // the package itself, and the next panel would start in there.
  if (openDocument(chosen.toStdString(), &error)) rememberFolderOf(packageForPath(normalized(chosen.toStdString())));
  else presentErrorSheet(owner, error);
}

// Takes the document out of documents_ first, so that lookups miss it from then on. A pointer that
// is not in the list is ignored.
void DocumentController::closeDocument(Document* document) {
  auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
  if (it == documents_.end()) return;
  std::unique_ptr<Document> closed = std::move(*it);
  documents_.erase(it);
  // A closed document never writes again: a pending autosave would bring
  // discarded work back as a crashed document at the next launch.
  closed->cancelAutosave();
  // A titled document keeps its package; the autosave of an untitled one must go, or the next
  // launch would offer it back.
  if (!closed->filePath() && !closed->autosavePath().empty())
    // After any autosave of it still being written.
    base::runAndWait(base::diskQueue(), [path = closed->autosavePath()] {
      std::error_code ec;
      fs::remove_all(path, ec);
    });
  // The objects live on for a moment, so the windows are hidden by hand to vanish at once.
  for (const auto& controller : closed->windowControllers())
    if (Window* window = controller->window()) window->hide();
  // The close may come from the document's own window or menu: the objects go
  // once that event has returned.
  closing_.push_back(std::move(closed));
  std::weak_ptr<void> alive = lifetime();
  // The controller may be gone by then, which the weak pointer tells. The captured document serves
  // as an address to look up and is not dereferenced.
  base::MainQueue::shared().async([this, alive, document] {
    if (alive.expired()) return;
    auto gone = std::find_if(closing_.begin(), closing_.end(), [&](const auto& d) { return d.get() == document; });
    if (gone != closing_.end()) closing_.erase(gone);
  });
}

// For an unedited or a titled document, done runs before this returns; for an edited untitled one
// it waits for the sheet's answer. If the autosave of a titled document fails, it stays open with
// the error shown, so its changes are not dropped.
void DocumentController::performClose(Document* document, std::function<void(bool)> done) {
  // With closed false no member is read, so the sheet's answer can call finish(false) even after
  // the controller is gone.
  auto finish = [this, done](bool closed) {
    if (done) done(closed);
    if (closed && documents_.empty() && lastClosed_) lastClosed_();
  };
  if (!document) return finish(false);
  if (!document->isDocumentEdited()) {
    closeDocument(document);
    return finish(true);
  }
  if (document->filePath()) {
    Error error;
    if (!document->autosave(&error)) {
      document->presentError(error);
      return finish(false);
    }
    closeDocument(document);
    return finish(true);
  }
  const Error question{"Do you want to save the changes made to the document " + quoted(document->displayName()) + "?",
                       "Your changes will be lost if you don't save them."};
  std::weak_ptr<void> alive = lifetime();
  // The answer is the button's index: 0 saves, 1 goes straight on to the close, 2 cancels and is
  // also what Escape gives.
  presentQuestionSheet(document->firstWindow(), question, {"Save\u2026", "Don't Save", "Cancel"}, 2,
                       [this, alive, document, finish](int choice) {
                         // The lifetime test must come first, since the next one reads documents_.
                         if (alive.expired() || choice == 2) return finish(false);
                         // The sheet does not block, so the document may have been closed some
                         // other way before the answer came.
                         if (std::none_of(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; }))
                           return finish(false);
                         if (choice == 0 && !runSavePanel(document)) return finish(false);
                         closeDocument(document);
                         finish(true);
                       });
}

// Works on a copy of the list, because each close removes an entry from documents_. Documents
// opened meanwhile are not in the copy.
void DocumentController::closeAllDocuments(std::function<void(bool)> done) { closeNext(documents(), std::move(done)); }

std::vector<Error> DocumentController::autosaveEditedDocuments() {
  std::vector<Error> failures;
  for (const auto& document : documents_) {
    if (!document->isDocumentEdited()) continue;
    Error error;
    // One failure does not stop the rest from being written.
    if (document->autosave(&error)) continue;
    if (error.title.empty()) error.title = "The document " + quoted(document->displayName()) + " could not be saved.";
    failures.push_back(std::move(error));
  }
  return failures;
}

// Each close starts from the done of the one before, so questions come up one at a time and the
// first refusal ends the run. With A, B and C, a cancel at B leaves A closed, B and C open, and
// gives done(false).
void DocumentController::closeNext(std::vector<Document*> remaining, std::function<void(bool)> done) {
  if (remaining.empty()) {
    if (done) done(true);
    return;
  }
  Document* next = remaining.front();
  remaining.erase(remaining.begin());
  performClose(next, [this, remaining, done](bool closed) {
    if (!closed) {
      if (done) done(false);
      return;
    }
    closeNext(remaining, done);
  });
}

void DocumentController::setAutosaveFolder(std::string folder) {
  autosaveFolder_ = std::move(folder);
  // The leading dot keeps the journal folder out of autosavedPackages. An empty autosave folder
  // clears the journal folder as well.
  Document::setSaveJournalFolder(autosaveFolder_.empty() ? std::string() : (fs::path(autosaveFolder_) / ".saves in progress").string());
}

std::vector<std::string> DocumentController::recoverInterruptedSaves() {
  // The answer holds all the restored packages, also those in the autosave folder, for which no
  // message is shown.
  const auto restored = PackageSave::recover(Document::saveJournalFolder());
  for (const auto& path : restored) {
    // The autosave folder's own packages are offered back as every other.
    if (fs::path(path).parent_path() == fs::path(autosaveFolder_)) continue;
    presentError({"The project " + quoted(fs::path(path).stem().string()) + " was being saved when Tolvane stopped.",
                  "It has been put back at " + quoted(path) + " as it was last saved completely."});
  }
  return restored;
}

void DocumentController::openAtLaunch(const std::vector<std::string>& paths) {
  // Must come before the opens: a package whose save was cut short may be missing from its place,
  // and opening it would be refused.
  recoverInterruptedSaves();
  for (const auto& path : paths) {
    Error error;
    if (!openDocument(path, &error)) presentError(error);
  }
  recoverAutosavedDocuments();
  // Comes last, since the test must see both what was opened and what was recovered.
  if (documents_.empty()) newDocument();
}

std::vector<std::string> DocumentController::autosavedPackages() const {
  std::vector<std::string> out;
  std::error_code ec;
  if (autosaveFolder_.empty() || !fs::is_directory(autosaveFolder_, ec)) return out;
  for (const auto& entry : fs::directory_iterator(autosaveFolder_, ec)) {
    const auto name = entry.path().filename().string();
    // Leaves out the hidden journal folder and also "Unreadable", which has no extension, so
    // packages set aside are not offered again.
    if (entry.is_directory(ec) && !name.empty() && name[0] != '.' && entry.path().extension() == "." + extension_)
      out.push_back(entry.path().string());
  }
  // A directory is listed in no fixed order; sorting makes the untitled numbers of recovered
  // documents repeatable. It goes by text, so "Untitled-50-10.tolvane" comes before
  // "Untitled-50-2.tolvane".
  std::sort(out.begin(), out.end());
  return out;
}

int DocumentController::recoverAutosavedDocuments() {
  const auto packages = autosavedPackages();
  if (packages.empty()) return 0;
  const int count = static_cast<int>(packages.size());
  bool reopen = false;
  if (recoveryPrompt_) {
    reopen = recoveryPrompt_(count);
  } else {
    const QString text = count == 1 ? "Tolvane did not quit normally. Reopen the unsaved document it was keeping?"
                                    : QString("Tolvane did not quit normally. Reopen the %1 unsaved documents it was keeping?").arg(count);
    reopen = QMessageBox::question(nullptr, "Unsaved documents", text, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::Yes) == QMessageBox::Yes;
  }
  int reopened = 0;
  for (const auto& package : packages) {
    std::error_code ec;
    // Declining deletes the leftovers from disk, so the next launch does not ask about them again.
    if (!reopen) {
      fs::remove_all(package, ec);
      continue;
    }
    auto document = make();
    Error error;
    // When no document could be made, the error stays empty and setAsideUnreadable supplies the
    // wording.
    if (!document || !document->readFromPath(package, &error)) {
      setAsideUnreadable(package, error);
      continue;
    }
    document->setUntitledNumber(++untitledCount_);
    // Later autosaves go on in the same package, and closing the document while it is still
    // untitled removes it. No file path is set, so a save asks for a place.
    document->setAutosavePath(package);
    // Nothing of it is saved anywhere but in our own folder.
    document->updateChangeCount(ChangeType::Done);
    adopt(std::move(document));
    ++reopened;
  }
  return reopened;
}

void DocumentController::setAsideUnreadable(const std::string& package, const Error& why) {
  // Never deleted: what it holds may be the only copy of someone's work.
  const fs::path aside = fs::path(autosaveFolder_) / "Unreadable";
  std::error_code ec;
  fs::create_directories(aside, ec);
  fs::path kept = aside / fs::path(package).filename();
  // Looks for a free name, so that an earlier set-aside package is not overwritten: after
  // "Untitled-50-1.tolvane" comes "Untitled-50-1 2.tolvane", then "Untitled-50-1 3.tolvane".
  for (int n = 2; fs::exists(fs::symlink_status(kept, ec)); ++n)
    kept = aside / (fs::path(package).stem().string() + " " + std::to_string(n) + fs::path(package).extension().string());
  // If the move fails, also because the folder could not be made, the message names the place
  // where the package still is; the next launch then finds it again.
  if (std::rename(package.c_str(), kept.c_str()) != 0) kept = package;
  presentError({"An unsaved document could not be reopened.",
                (why.message.empty() ? std::string("Its project file is missing or damaged.") : why.message) +
                    " It is kept, as it was, at " + quoted(kept.string()) + "."});
}

void DocumentController::presentError(const Error& error) { presentErrorSheet(activeWindow(), error); }

}  // namespace app
