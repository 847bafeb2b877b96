#pragma once
// The open documents: new, open, save panels, revert, close (asking where a
// close would lose changes), autosave of untitled documents into a folder of
// ours and their offer back after a crash. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/ErrorSheet.h"
#include "platform/app/Responder.h"

namespace app {

class Document;

class DocumentController : public Responder {
 public:
  using Factory = std::function<std::unique_ptr<Document>()>;

  DocumentController();
  ~DocumentController() override;

  void setDocumentFactory(Factory factory) { factory_ = std::move(factory); }
  // The package extension without its dot, the name shown in panels, and the
  // file every package holds: that file, given or picked inside a package,
  // stands for its package (the desktop can type a file, never a folder).
  void setDocumentType(std::string extension, std::string typeName, std::string packageFile = {});
  const std::string& fileExtension() const { return extension_; }
  // The package `path` names: itself, or the package whose file it is.
  std::string packageForPath(const std::string& path) const;

  // Untitled documents autosave here; what is left here at launch is what a
  // crashed run had not saved.
  // Notes of saves in progress are kept in it too.
  void setAutosaveFolder(std::string folder);
  const std::string& autosaveFolder() const { return autosaveFolder_; }

  // In the order they were opened.
  std::vector<Document*> documents() const;
  Document* documentForPath(const std::string& path) const;

  // A new untitled document with its window shown.
  Document* newDocument();
  // Opens the package (or brings its window forward when it is open), also when
  // given the package's file. Null with `error` filled when the path is no
  // package of ours or cannot be read.
  Document* openDocument(const std::string& path, Error* error);
  // Re-reads the package into a fresh document in the old one's place; on
  // failure the old document stays as it was.
  bool revertDocument(Document* document, Error* error);
  // Saves in place, or asks where when the document is untitled; failures are
  // shown on the document's window. True when it was saved.
  bool saveDocument(Document* document);
  bool runSavePanel(Document* document);
  void runOpenPanel();

  // Closes at once, without asking; an untitled document's autosave goes too.
  void closeDocument(Document* document);
  // Closes, first autosaving a titled document and asking about an edited
  // untitled one; `done` tells whether it closed.
  void performClose(Document* document, std::function<void(bool)> done = {});
  void closeAllDocuments(std::function<void(bool)> done);
  // Writes every edited document where it is found again without asking
  // anyone: a titled one in place, an untitled one into the autosave folder,
  // which the next launch offers back. Waits for the disk; answers the
  // failures, one per document that could not be written.
  std::vector<Error> autosaveEditedDocuments();
  // Runs when the user has closed the last open document (not when a revert
  // replaces one).
  void setLastDocumentClosedHandler(std::function<void()> handler) { lastClosed_ = std::move(handler); }

  // At launch: the given packages are opened (failures shown), autosaved
  // documents are offered back, and an untitled document is made when nothing
  // else opened.
  void openAtLaunch(const std::vector<std::string>& paths);

  // The packages left in the autosave folder.
  std::vector<std::string> autosavedPackages() const;
  // Asked with the number of packages; true reopens them, false discards them.
  void setRecoveryPrompt(std::function<bool(int)> prompt) { recoveryPrompt_ = std::move(prompt); }
  // Offers the leftovers back; answers how many documents were reopened. One
  // that cannot be read is moved aside, kept, and the user is told where.
  int recoverAutosavedDocuments();
  // Puts back the packages that saves cut short left missing, telling the
  // user; answers them. Run at launch before anything opens.
  std::vector<std::string> recoverInterruptedSaves();

  // A sheet on the active window, or an application-modal box.
  void presentError(const Error& error);

 private:
  Document* adopt(std::unique_ptr<Document> document);
  std::unique_ptr<Document> make();
  void assignAutosavePath(Document& document);
  void setAsideUnreadable(const std::string& package, const Error& why);
  void closeNext(std::vector<Document*> remaining, std::function<void(bool)> done);

  Factory factory_;
  std::string extension_ = "tolvane";
  std::string typeName_ = "Tolvane Project";
  std::string packageFile_;
  std::string autosaveFolder_;
  std::vector<std::unique_ptr<Document>> documents_;
  // Closed documents wait here until the event that closed them has returned.
  std::vector<std::unique_ptr<Document>> closing_;
  std::function<bool(int)> recoveryPrompt_;
  std::function<void()> lastClosed_;
  int untitledCount_ = 0;
  int autosaveCount_ = 0;
};

}  // namespace app
