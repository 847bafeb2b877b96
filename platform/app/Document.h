#pragma once
// A document: a package folder NAME.<extension> read and written by the
// subclass, with its windows, its edited state and its autosave. Saves are
// atomic (PackageSave): a failed or interrupted save leaves the old package
// whole; what else the old package held is carried into the new one. A subclass
// that can give its package as bytes has its packages written on the disk
// queue: autosave then never waits for the disk. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/ErrorSheet.h"
#include "platform/app/PackageSave.h"
#include "platform/app/Responder.h"

class QTimer;

namespace app {

class UndoSource;
class Window;
class WindowController;

enum class ChangeType { Done, Undone, Redone, Cleared };

class Document : public Responder {
 public:
  Document();
  ~Document() override;

  // Hooks. The read gets an existing package folder; the write gets an empty
  // folder that already exists. A false answer may leave `error` empty.
  virtual bool readFromPath(const std::string& path, Error* error) = 0;
  virtual bool writeToPath(const std::string& path, Error* error) = 0;
  // The package's files as bytes, made on the main thread, so that the disk
  // work of a save can run on the disk queue. A subclass that answers true from
  // writesPackageContents is written this way; writeToPath is then not used.
  virtual bool writesPackageContents() const { return false; }
  virtual bool packageContents(PackageContents* contents, Error* error) { return false; }
  // The window of the document (default: a plain Window).
  virtual std::unique_ptr<Window> makeWindow();
  // The window exists and belongs to its controller; not yet shown.
  virtual void windowControllerDidLoadWindow(WindowController& controller) {}
  virtual UndoSource* undoSource() { return nullptr; }

  // The package, or none while untitled.
  const std::optional<std::string>& filePath() const { return filePath_; }
  void setFilePath(std::optional<std::string> path);
  // The package's name without its extension, or "Untitled", "Untitled 2", ...
  std::string displayName() const;
  void setUntitledNumber(int number) { untitledNumber_ = number; }

  // The edited state; a subclass may keep it elsewhere (in its undo manager)
  // and then calls changeCountDidChange after each change of it.
  virtual bool isDocumentEdited() const { return changeCount_ != 0; }
  virtual void updateChangeCount(ChangeType change);

  void makeWindowControllers();
  const std::vector<std::unique_ptr<WindowController>>& windowControllers() const { return windowControllers_; }
  Window* firstWindow() const;
  void showWindows();
  void closeWindows();

  // Writes the package to `path` and makes it the document's file. False leaves
  // the document as it was (path, edited state) and fills `error`.
  bool saveToPath(const std::string& path, Error* error);
  // Saves in place; needs a file.
  bool save(Error* error);
  // Saves a titled document in place; writes an untitled one to its autosave
  // package, so it can be offered back after a crash. Waits for the disk.
  bool autosave(Error* error);
  // The same without waiting: the package is prepared now and written on the
  // disk queue; a failure is shown on the document's window. What the timer runs.
  void autosaveInBackground();
  bool hasUnautosavedChanges() const { return unautosaved_; }
  // No autosave from here on (the document is closing).
  void cancelAutosave();

  // Where an untitled document autosaves (set by the document controller).
  const std::string& autosavePath() const { return autosavePath_; }
  void setAutosavePath(std::string path) { autosavePath_ = std::move(path); }
  // Autosave runs this long after the last change.
  static void setAutosaveDelay(std::chrono::milliseconds delay);
  // Where notes of saves in progress are kept (set by the document controller).
  static void setSaveJournalFolder(std::string folder);
  static std::string saveJournalFolder();

  // A sheet on the document's window (an application-modal box without one).
  void presentError(const Error& error, std::function<void()> completion = {});

  bool validateMenuItem(MenuItem& item) override;

 protected:
  // Shows the edited state and schedules the autosave of an edited document.
  void changeCountDidChange();

 private:
  bool writeSafely(const std::string& path, Error* error);
  // The package as bytes, or, for a subclass that has none, a fill that calls
  // writeToPath (then to be run on the main thread). False on failure.
  bool prepareFill(PackageSave::Fill* fill, Error* error);
  void scheduleAutosave();

  std::optional<std::string> filePath_;
  std::string autosavePath_;
  int untitledNumber_ = 1;
  int changeCount_ = 0;
  // Counts every change of the edited state: a background write that finishes
  // after a later change does not mark the document saved.
  unsigned long changeGeneration_ = 0;
  bool unautosaved_ = false;
  std::vector<std::unique_ptr<WindowController>> windowControllers_;
  std::unique_ptr<QTimer> autosaveTimer_;
};

}  // namespace app
