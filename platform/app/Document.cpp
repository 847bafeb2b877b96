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

namespace app {
namespace fs = std::filesystem;

namespace {
std::chrono::milliseconds gAutosaveDelay{5000};

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

Error saveError(const std::string& name, const std::string& why) {
  return {"The document " + quoted(name) + " could not be saved.", why};
}
}  // namespace

Document::Document() : autosaveTimer_(std::make_unique<QTimer>()) {
  autosaveTimer_->setSingleShot(true);
  QObject::connect(autosaveTimer_.get(), &QTimer::timeout, [this] {
    Error error;
    if (isDocumentEdited() && !autosave(&error)) presentError(error);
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
  for (const auto& controller : windowControllers_)
    if (controller->window()) controller->window()->setWindowTitle(QString::fromStdString(displayName()) + "[*]");
}

std::string Document::displayName() const {
  if (filePath_) return fs::path(*filePath_).stem().string();
  return untitledNumber_ <= 1 ? "Untitled" : "Untitled " + std::to_string(untitledNumber_);
}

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
  // Back at the saved state nothing is left to autosave.
  unautosaved_ = isDocumentEdited();
  if (unautosaved_) scheduleAutosave();
  else autosaveTimer_->stop();
  for (const auto& controller : windowControllers_)
    if (controller->window()) controller->window()->setWindowModified(isDocumentEdited());
}

void Document::scheduleAutosave() { autosaveTimer_->start(gAutosaveDelay); }

void Document::cancelAutosave() { autosaveTimer_->stop(); }

void Document::setAutosaveDelay(std::chrono::milliseconds delay) { gAutosaveDelay = delay; }

void Document::makeWindowControllers() {
  if (!windowControllers_.empty()) return;
  auto controller = std::make_unique<WindowController>(makeWindow());
  controller->setDocument(this);
  controller->window()->setWindowTitle(QString::fromStdString(displayName()) + "[*]");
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
  windowControllers_.clear();
  controllers.clear();
}

bool Document::saveToPath(const std::string& path, Error* error) {
  if (!writeSafely(path, error)) return false;
  const bool wasUntitled = !filePath_;
  setFilePath(fs::absolute(path).lexically_normal().string());
  updateChangeCount(ChangeType::Cleared);
  if (wasUntitled && !autosavePath_.empty()) {
    std::error_code ec;
    fs::remove_all(autosavePath_, ec);
  }
  return true;
}

bool Document::save(Error* error) {
  if (!filePath_) {
    if (error) *error = saveError(displayName(), "It has no file yet; use Save As.");
    return false;
  }
  return saveToPath(*filePath_, error);
}

bool Document::autosave(Error* error) {
  if (filePath_) return save(error);
  if (autosavePath_.empty()) return true;
  if (!writeSafely(autosavePath_, error)) return false;
  unautosaved_ = false;
  return true;
}

bool Document::writeSafely(const std::string& path, Error* error) {
  const fs::path target = fs::absolute(path).lexically_normal();
  const fs::path parent = target.parent_path();
  const std::string name = target.stem().string();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) {
    if (error) *error = saveError(name, "The folder " + quoted(parent.string()) + " cannot be created: " + ec.message() + ".");
    return false;
  }
  // Beside the target, so the final rename stays on one file system.
  std::string temporary = (parent / ("." + target.filename().string() + ".saving-XXXXXX")).string();
  if (!mkdtemp(temporary.data())) {
    const int code = errno;
    if (error) *error = saveError(name, "Tolvane cannot write in the folder " + quoted(parent.string()) + ": " + std::strerror(code) + ".");
    return false;
  }
  Error written;
  if (!writeToPath(temporary, &written)) {
    fs::remove_all(temporary, ec);
    if (error) *error = written.title.empty() ? saveError(name, written.message.empty() ? "The project could not be written." : written.message) : written;
    return false;
  }
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    // What else the old package holds (files the user keeps in it, say) goes
    // into the new one, and the package keeps its permissions: a save replaces
    // the project, not the folder around it.
    std::vector<std::string> carried;
    // On failure the carried entries go back; should one not go, the temporary
    // folder stays, since it holds it.
    auto putBack = [&] {
      bool all = true;
      for (const auto& entry : carried)
        all = std::rename((fs::path(temporary) / entry).c_str(), (target / entry).c_str()) == 0 && all;
      return all;
    };
    if (S_ISDIR(existing.st_mode)) {
      std::vector<std::string> names;
      for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
      for (const auto& entry : names) {
        if (fs::exists(fs::symlink_status(fs::path(temporary) / entry, ec))) continue;
        if (std::rename((target / entry).c_str(), (fs::path(temporary) / entry).c_str()) != 0) {
          const int code = errno;
          if (putBack()) fs::remove_all(temporary, ec);
          if (error)
            *error = saveError(name, "Tolvane cannot change the package " + quoted(target.string()) + ": " + std::strerror(code) + ".");
          return false;
        }
        carried.push_back(entry);
      }
    }
    // One atomic step swaps the new package in; the old one is then in the
    // temporary folder's place.
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      const std::string old = temporary + ".old";
      if (std::rename(target.c_str(), old.c_str()) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        if (fs::exists(old, ec) && !fs::exists(target, ec)) std::rename(old.c_str(), target.c_str());
        if (putBack()) fs::remove_all(temporary, ec);
        if (error) *error = saveError(name, std::string("The package cannot be replaced: ") + std::strerror(code) + ".");
        return false;
      }
      temporary = old;
    }
    if (S_ISDIR(existing.st_mode)) chmod(target.c_str(), existing.st_mode & 07777);
    fs::remove_all(temporary, ec);
  } else if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    fs::remove_all(temporary, ec);
    if (error) *error = saveError(name, std::string("The package cannot be put in place: ") + std::strerror(code) + ".");
    return false;
  }
  return true;
}

void Document::presentError(const Error& error, std::function<void()> completion) {
  presentErrorSheet(firstWindow(), error, std::move(completion));
}

bool Document::validateMenuItem(MenuItem& item) {
  const std::string& action = item.action();
  UndoSource* undo = undoSource();
  if (action == "undo") {
    const bool can = undo && undo->canUndo();
    item.setTitle(can && !undo->undoActionName().empty() ? "Undo " + undo->undoActionName() : "Undo");
    return can;
  }
  if (action == "redo") {
    const bool can = undo && undo->canRedo();
    item.setTitle(can && !undo->redoActionName().empty() ? "Redo " + undo->redoActionName() : "Redo");
    return can;
  }
  if (action == "revertDocumentToSaved") return filePath_.has_value() && isDocumentEdited();
  return true;
}

}  // namespace app
