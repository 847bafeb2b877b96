#pragma once
// Writing a document's package so that a save cut short at any step (a crash, a
// full disk, the power gone) leaves the package, or its complete previous
// version, under its own name. The new package is filled in a folder beside the
// old one, what else the old one holds is copied in, and one rename swaps it in.
// A note of each save in progress is kept in a journal folder; the next launch
// reads the notes and puts back a package that a cut-short save left missing.
// Safe on any thread as long as `fill` is.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/ErrorSheet.h"

namespace app {

// A package's files as bytes: name inside the package, contents.
using PackageContents = std::vector<std::pair<std::string, std::string>>;

// How a save's messages name what it writes: the document as its window
// titles it (empty: the package's name), and whether the folder it goes in is
// one the user chose (an autosave's folder is the program's own and is not
// named). The hidden folder a save fills is never named.
struct SaveNames {
  std::string document;
  bool folderChosen = true;
};

class PackageSave {
 public:
  // Fills the new, empty package folder.
  using Fill = std::function<bool(const std::string& folder, Error* error)>;
  static Fill contentsFill(PackageContents contents);

  // Writes the package at `target`. `journalFolder` may be empty (no note is
  // kept). On failure the old package is as it was and `error` says why.
  static bool write(const std::string& target, const Fill& fill, const std::string& journalFolder, Error* error,
                    const SaveNames& names = SaveNames());

  // At launch: reads the notes of saves that never finished, puts back each
  // package they left missing and removes their leftovers. Answers the packages
  // that were put back.
  static std::vector<std::string> recover(const std::string& journalFolder);

  // "The document “NAME” could not be saved.", with the reason.
  static Error saveError(const std::string& name, const std::string& why);

  // Tests: called before each step by name ("name the folder", "fill", "carry", "swap", "set
  // aside" (where the folders cannot be exchanged in one step), "put in place",
  // "clean"); answering false stops the save there, as a crash would.
  static void setStepHookForTesting(std::function<bool(const std::string& step)> hook);
  // Tests: called with each file and folder the save flushes to the disk.
  static void setSyncHookForTesting(std::function<void(const std::string& path)> hook);
  // Tests: the folders are never exchanged in one step, as on file systems that cannot.
  static void setNoExchangeForTesting(bool noExchange);
};

}  // namespace app
