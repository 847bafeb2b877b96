/*
 * Carries a document from an edit to its package on disk. A change of the edited state restarts a
 * single-shot timer; when it fires, the package is prepared on the main thread and, for subclasses
 * that give bytes, written on the disk queue, with the result posted back to the main queue.
 * Explicit saves take the same preparation but wait for the write. A generation counter links the
 * two sides, so a finished background write clears the edited state only if nothing changed
 * meanwhile. Menu actions go to the document controller or the undo source.
 */
#include "platform/app/Document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>

#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Menu.h"
#include "platform/app/UndoSource.h"
#include "platform/app/Window.h"
#include "platform/app/WindowController.h"
#include "platform/base/DiskQueue.h"
#include "platform/base/MainQueue.h"

namespace app {
namespace fs = std::filesystem;

namespace {
std::chrono::milliseconds gAutosaveDelay{5000};
std::string gSaveJournalFolder;

Error saveError(const std::string& name, const std::string& why) { return PackageSave::saveError(name, why); }

// Runs on the disk queue and waits, so a write asked for now lands after the
// background writes already queued.
template <typename Work>
void onDiskQueue(Work work) {
  base::runAndWait(base::diskQueue(), work);
}
}  // namespace

Document::Document() : autosaveTimer_(std::make_unique<QTimer>()) {
  autosaveTimer_->setSingleShot(true);
  QObject::connect(autosaveTimer_.get(), &QTimer::timeout, [this] {
    Error error;
    if (isDocumentEdited()) autosaveInBackground();
  });

  addAction("saveDocument", [this](MenuItem*) {
    if (auto* application = Application::instance()) application->documentController().saveDocument(this);
  });
  addAction("saveDocumentAs", [this](MenuItem*) {
    if (auto* application = Application::instance()) application->documentController().runSavePanel(this);
  });
  addAction("revertDocumentToSaved", [this](MenuItem*) {
    auto* application = Application::instance();
    Error error;
    if (application && !application->documentController().revertDocument(this, &error)) presentError(error);
  });
  addAction("performClose", [this](MenuItem*) {
    if (auto* application = Application::instance()) application->documentController().performClose(this);
  });
  addAction("undo", [this](MenuItem*) {
    if (auto* undo = undoSource(); undo && undo->canUndo()) undo->undo();
  });
  addAction("redo", [this](MenuItem*) {
    if (auto* undo = undoSource(); undo && undo->canRedo()) undo->redo();
  });
}

Document::~Document() { closeWindows(); }

std::unique_ptr<Window> Document::makeWindow() { return std::make_unique<Window>(); }

void Document::setFilePath(std::optional<std::string> path) {
  filePath_ = std::move(path);
  // Qt shows its modified marker where "[*]" stands in the title, so setWindowModified depends on
  // this suffix.
  for (const auto& controller : windowControllers_)
    if (controller->window()) controller->window()->setWindowTitle(QString::fromStdString(displayName()) + "[*]");
}

std::string Document::displayName() const {
  // "/music/Song.ext" shows as "Song". Without a file, numbers up to 1 give "Untitled" and 3 gives
  // "Untitled 3".
  if (filePath_) return fs::path(*filePath_).stem().string();
  return untitledNumber_ <= 1 ? "Untitled" : "Untitled " + std::to_string(untitledNumber_);
}

// The count is signed: undoing one step past the last save gives -1, which still counts as edited,
// and redoing it returns to 0.
void Document::updateChangeCount(ChangeType change) {
  switch (change) {
    case ChangeType::Done:
    case ChangeType::Redone: ++changeCount_; break;
    case ChangeType::Undone: --changeCount_; break;
    case ChangeType::Cleared: changeCount_ = 0; break;
  }
  changeCountDidChange();
}

void Document::changeCountDidChange() {
  ++changeGeneration_;
  // Back at the saved state nothing is left to autosave.
  unautosaved_ = isDocumentEdited();
  // Starting a running timer restarts it, so autosave waits for a pause: with a 5000 ms delay,
  // changes at 0 s and 3 s lead to one autosave at 8 s.
  if (unautosaved_) scheduleAutosave();
  else autosaveTimer_->stop();
  for (const auto& controller : windowControllers_)
    if (controller->window()) controller->window()->setWindowModified(isDocumentEdited());
}

void Document::scheduleAutosave() { autosaveTimer_->start(gAutosaveDelay); }

void Document::cancelAutosave() { autosaveTimer_->stop(); }

void Document::setAutosaveDelay(std::chrono::milliseconds delay) { gAutosaveDelay = delay; }

void Document::setSaveJournalFolder(std::string folder) { gSaveJournalFolder = std::move(folder); }

std::string Document::saveJournalFolder() { return gSaveJournalFolder; }

void Document::makeWindowControllers() {
  if (!windowControllers_.empty()) return;
  auto controller = std::make_unique<WindowController>(makeWindow());
  controller->setDocument(this);
  controller->window()->setWindowTitle(QString::fromStdString(displayName()) + "[*]");
  // A document edited before it had a window (one reopened after a crash) shows so at once.
  controller->window()->setWindowModified(isDocumentEdited());
  // The reference stays valid after the move, since only the owning pointer goes into the vector.
  // The hook runs last so that it finds the controller already listed.
  WindowController& loaded = *controller;
  windowControllers_.push_back(std::move(controller));
  windowControllerDidLoadWindow(loaded);
}

Window* Document::firstWindow() const { return windowControllers_.empty() ? nullptr : windowControllers_.front()->window(); }

void Document::showWindows() {
  for (const auto& controller : windowControllers_) controller->showWindow();
}

void Document::closeWindows() {
  // Controllers go first, then the windows they own.
  auto controllers = std::move(windowControllers_);
  // The member list is empty before the controllers are destroyed, so code that runs during their
  // destruction finds no half-destroyed controller through it.
  windowControllers_.clear();
  controllers.clear();
}

bool Document::saveToPath(const std::string& path, Error* error) {
  // Path and edited state change only after the write succeeded, so a failure leaves both as they
  // were.
  if (!writeSafely(path, error)) return false;
  const bool wasUntitled = !filePath_;
  setFilePath(fs::absolute(path).lexically_normal().string());
  updateChangeCount(ChangeType::Cleared);
  // The first save to a real file makes the untitled autosave package obsolete. It is removed only
  // now, when the new package exists; a removal error is ignored and does not fail the save.
  if (wasUntitled && !autosavePath_.empty()) onDiskQueue([path = autosavePath_] {
      std::error_code ec;
      fs::remove_all(path, ec);
    });
  return true;
}

bool Document::save(Error* error) {
  if (!filePath_) {
    if (error) *error = saveError(displayName(), "It has no file yet; use Save As.");
    return false;
  }
  return saveToPath(*filePath_, error);
}

// A titled document ends up unedited, because save clears the change count. An untitled one only
// loses its unautosaved mark and stays edited, since the user has not chosen a file yet.
bool Document::autosave(Error* error) {
  if (filePath_) return save(error);
  // With nowhere to write, this reports success but leaves unautosaved_ as it is.
  if (autosavePath_.empty()) return true;
  if (!writeSafely(autosavePath_, error)) return false;
  unautosaved_ = false;
  return true;
}

void Document::autosaveInBackground() {
  const std::string target = filePath_ ? *filePath_ : autosavePath_;
  if (target.empty()) return;
  Error error;
  // Without package bytes the fill would call writeToPath, which belongs on the main thread, so
  // this case saves synchronously.
  if (!writesPackageContents()) {
    if (!autosave(&error)) presentError(error);
    return;
  }
  PackageSave::Fill fill;
  if (!prepareFill(&fill, &error)) {
    presentError(error);
    return;
  }
  // Taken after the package is prepared and before the write is queued. If it is 7 here and an
  // edit makes it 8 during the write, the result no longer describes the document and the edited
  // state stays.
  const unsigned long generation = changeGeneration_;
  const bool titled = filePath_.has_value();
  // The document may be destroyed while the write is queued. The disk work therefore uses only
  // captured copies, and the main-queue callback checks this token before it touches a member.
  std::weak_ptr<void> alive = lifetime();
  base::diskQueue().async([this, alive, target, fill, generation, titled, journal = gSaveJournalFolder,
                           name = displayName()] {
    Error failed;
    const bool written = PackageSave::write(target, fill, journal, &failed, {name, titled});
    base::MainQueue::shared().async([this, alive, target, written, failed, generation, titled] {
      if (alive.expired()) return;
      if (!written) {
        presentError(failed);
        return;
      }
      // Changes made while it was written are still to be saved.
      if (generation != changeGeneration_) return;
      // The target is compared again because the document's path may have changed during the
      // write; a write to the former path must not mark the document saved.
      if (titled && filePath_ == target) updateChangeCount(ChangeType::Cleared);
      else if (!titled && autosavePath_ == target) unautosaved_ = false;
    });
  });
}

bool Document::prepareFill(PackageSave::Fill* fill, Error* error) {
  if (!writesPackageContents()) {
    *fill = [this](const std::string& folder, Error* written) { return writeToPath(folder, written); };
    return true;
  }
  PackageContents contents;
  Error made;
  if (!packageContents(&contents, &made)) {
    // An error with a title passes through unchanged. One with only a message gets the standard
    // save title around that message, and an empty one gets the generic text, so the caller never
    // receives a blank error.
    if (error)
      *error = made.title.empty() ? saveError(displayName(), made.message.empty() ? "The project could not be written." : made.message) : made;
    return false;
  }
  *fill = PackageSave::contentsFill(std::move(contents));
  return true;
}

bool Document::writeSafely(const std::string& path, Error* error) {
  PackageSave::Fill fill;
  if (!prepareFill(&fill, error)) return false;
  bool written = false;
  // Named as the window names it; an autosave's own folder goes unnamed.
  const SaveNames names{displayName(), path != autosavePath_};
  if (writesPackageContents()) {
    // Capturing locals by reference is sound only because onDiskQueue waits for the work to
    // finish.
    onDiskQueue([&] { written = PackageSave::write(path, fill, gSaveJournalFolder, error, names); });
  } else {
    // writeToPath runs here; the writes queued before it land first.
    onDiskQueue([] {});
    written = PackageSave::write(path, fill, gSaveJournalFolder, error, names);
  }
  return written;
}

void Document::presentError(const Error& error, std::function<void()> completion) {
  presentErrorSheet(firstWindow(), error, std::move(completion));
}

// Besides answering whether an item is enabled, this retitles undo and redo from the undo source.
// Revert needs both a file and unsaved edits; actions not named here are enabled.
bool Document::validateMenuItem(MenuItem& item) {
  const std::string& action = item.action();
  UndoSource* undo = undoSource();
  if (action == "undo") {
    const bool can = undo && undo->canUndo();
    item.setTitle(undo ? undo->undoMenuTitle() : "Undo");
    return can;
  }
  if (action == "redo") {
    const bool can = undo && undo->canRedo();
    item.setTitle(undo ? undo->redoMenuTitle() : "Redo");
    return can;
  }
  if (action == "revertDocumentToSaved") return filePath_.has_value() && isDocumentEdited();
  return true;
}

}  // namespace app
