#include "platform/app/PackageSave.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/base/FileManager.h"
#include "platform/base/Plist.h"

namespace app {
namespace fs = std::filesystem;

namespace {

std::mutex gHookMutex;
std::function<bool(const std::string&)> gHook;
std::function<void(const std::string&)> gSyncHook;
std::atomic<bool> gNoExchange{false};

// False when a test stops the save before this step.
bool proceed(const std::string& step) {
  std::lock_guard lock(gHookMutex);
  return !gHook || gHook(step);
}

void synced(const std::string& path) {
  std::lock_guard lock(gHookMutex);
  if (gSyncHook) gSyncHook(path);
}

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

// The journal's note of one save.
struct Note {
  std::string path;  // the note's own file, empty without a journal
  std::string target;
  std::string temporary;
  bool complete = false;

  void write() const {
    if (path.empty()) return;
    base::writePlistFile(path, base::Value(base::Dict{{"target", target}, {"temporary", temporary}, {"complete", complete}}));
  }
  void remove() const {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// The hidden name a save of `target` fills its new package under, less the
// six characters mkdtemp makes unique.
std::string savingPrefix(const std::string& target) {
  return "." + fs::path(target).filename().string() + ".saving-";
}

// Flushes one file or folder of the package being filled below `root` to the disk.
bool syncPath(const std::string& path, const std::string& root, bool folder, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  const bool done = fd >= 0 && ::fsync(fd) == 0;
  // Named inside the package: the folder being filled is hidden.
  if (!done && why)
    *why = (path == root ? std::string("the project folder") : quoted(fs::path(path).lexically_relative(root).string())) +
           ": " + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (done) synced(path);
  return done;
}

// Every file and folder below `root`, and `root` itself, flushed to the disk:
// the entries of a folder only once what they name is there. Links are
// carried as they are; the folder that holds one flushes it.
bool syncTree(const std::string& root, std::string* why) {
  std::error_code ec;
  std::vector<std::string> folders{root};
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) folders.push_back(it->path().string());
    else if (fs::is_regular_file(status) && !syncPath(it->path().string(), root, false, why)) return false;
  }
  if (ec) {
    if (why) *why = ec.message();
    return false;
  }
  // Deepest first.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f)
    if (!syncPath(*f, root, true, why)) return false;
  return true;
}

// Empty folders of saves of `target` cut short before their note named them.
// Only at launch, when no save is under way.
void removeLeftoversOf(const std::string& target) {
  std::error_code ec;
  const fs::path parent = fs::path(target).parent_path();
  const std::string prefix = savingPrefix(target);
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rmdir: only an empty folder, one the save had not begun to fill.
    if (name.size() == prefix.size() + 6 && name.rfind(prefix, 0) == 0) ::rmdir(it->path().c_str());
  }
}

void removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

Error PackageSave::saveError(const std::string& name, const std::string& why) {
  return {"The document " + quoted(name) + " could not be saved.", why};
}

void PackageSave::setNoExchangeForTesting(bool noExchange) { gNoExchange = noExchange; }

void PackageSave::setSyncHookForTesting(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(gHookMutex);
  gSyncHook = std::move(hook);
}

void PackageSave::setStepHookForTesting(std::function<bool(const std::string&)> hook) {
  std::lock_guard lock(gHookMutex);
  gHook = std::move(hook);
}

PackageSave::Fill PackageSave::contentsFill(PackageContents contents) {
  return [contents = std::move(contents)](const std::string& folder, Error* error) {
    for (const auto& [name, bytes] : contents) {
      const std::string path = (fs::path(folder) / name).string();
      std::string why;
      if (!base::writeFileAtomically(path, bytes, &why)) {
        // The folder being filled is hidden: the file is named inside the package.
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        if (error) error->message = "The project file " + quoted(name) + " cannot be written: " + why + ".";
        return false;
      }
    }
    return true;
  };
}

bool PackageSave::write(const std::string& path, const Fill& fill, const std::string& journalFolder, Error* error,
                        const SaveNames& names) {
  const fs::path target = fs::absolute(path).lexically_normal();
  const fs::path parent = target.parent_path();
  const std::string name = names.document.empty() ? target.stem().string() : names.document;
  // The folder as the user chose it, or the program's own one unnamed.
  const std::string theFolder =
      names.folderChosen ? "folder " + quoted(parent.string()) : std::string("folder for unsaved documents");
  auto fail = [&](const std::string& why) {
    if (error) *error = saveError(name, why);
    return false;
  };
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail("The " + theFolder + " cannot be created: " + ec.message() + ".");
  // The note names the package before its folder is made, so that the next
  // launch finds a folder this save leaves behind at any step.
  Note note{{}, target.string(), {}};
  if (!journalFolder.empty() && base::createDirectory(journalFolder, true)) {
    std::string pattern = (fs::path(journalFolder) / "save-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      note.path = pattern;
      note.write();
    }
  }
  // Beside the target, so the final rename stays on one file system.
  std::string temporary = (parent / (savingPrefix(target.string()) + "XXXXXX")).string();
  if (!mkdtemp(temporary.data())) {
    note.remove();
    return fail("Tolvane cannot write in the " + theFolder + ": " + std::strerror(errno) + ".");
  }
  if (!proceed("name the folder")) return false;
  note.temporary = temporary;
  note.write();
  auto abandon = [&](const std::string& why) {
    removeAll(temporary);
    note.remove();
    return fail(why);
  };

  if (!proceed("fill")) return false;
  Error written;
  if (!fill(temporary, &written)) {
    removeAll(temporary);
    note.remove();
    if (error) *error = written.title.empty() ? saveError(name, written.message.empty() ? "The project could not be written." : written.message) : written;
    return false;
  }

  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0;
  if (!proceed("carry")) return false;
  if (replacing && S_ISDIR(existing.st_mode)) {
    // What else the old package holds (files the user keeps in it, say) is
    // copied into the new one: a save replaces the project, not the folder
    // around it, and until the swap the old package stays untouched.
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path into = fs::path(temporary) / it->path().filename();
      if (exists(into.string())) continue;
      std::error_code copied;
      fs::copy(it->path(), into, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copied);
      if (copied)
        return abandon("Tolvane cannot copy " + quoted(it->path().filename().string()) + " from the project: " +
                       copied.message() + ".");
    }
    if (ec)
      return abandon("Tolvane cannot read the project " + quoted(names.folderChosen ? target.string() : name) + ": " +
                     ec.message() + ".");
  }
  if (std::string why; !syncTree(temporary, &why))
    return abandon("Tolvane cannot write the project to the disk: " + why + ".");
  note.complete = true;
  note.write();

  if (!proceed("swap")) return false;
  // The package keeps its permissions; a new one gets what the umask leaves.
  const mode_t mode = replacing && S_ISDIR(existing.st_mode) ? existing.st_mode & 07777 : 0777 & ~base::currentUmask();
  ::chmod(temporary.c_str(), mode);
  if (!replacing) {
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
      return abandon(std::string("The project cannot be put in place: ") + std::strerror(errno) + ".");
  } else if (gNoExchange || renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    // One step is not to be had here: the old package steps aside, then the
    // new one takes its name. The note lets the next launch put one back.
    const std::string old = temporary + ".old";
    if (!proceed("set aside")) return false;
    if (std::rename(target.c_str(), old.c_str()) != 0)
      return abandon(std::string("The project cannot be replaced: ") + std::strerror(errno) + ".");
    if (!proceed("put in place")) return false;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
      const int code = errno;
      std::rename(old.c_str(), target.c_str());
      return abandon(std::string("The project cannot be replaced: ") + std::strerror(code) + ".");
    }
    temporary = old;
  }
  base::syncFolder(parent.string());
  if (!proceed("clean")) return false;
  // The old package is where the temporary folder was.
  removeAll(temporary);
  note.remove();
  return true;
}

std::vector<std::string> PackageSave::recover(const std::string& journalFolder) {
  std::vector<std::string> restored;
  std::error_code ec;
  if (journalFolder.empty() || !fs::is_directory(journalFolder, ec)) return restored;
  std::vector<std::string> notes;
  for (fs::directory_iterator it(journalFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("save-", 0) == 0) notes.push_back(it->path().string());
    // A note's own temporary file, left by a save killed while it wrote the note.
    if (name.rfind(".save-", 0) == 0) ::unlink(it->path().c_str());
  }
  for (const auto& file : notes) {
    const auto value = base::readPlistFile(file);
    const base::Value* target = value ? value->find("target") : nullptr;
    const base::Value* temporary = value ? value->find("temporary") : nullptr;
    // A note cut short names nothing yet: nothing of the package has moved.
    if (target && temporary && target->string() && temporary->string()) {
      const std::string& into = *target->string();
      const std::string& fresh = *temporary->string();
      const std::string old = fresh + ".old";
      const base::Value* complete = value->find("complete");
      // Only the leftovers of our own saves are touched: they sit beside the
      // package under names the save makes.
      const bool ours = fs::path(fresh).parent_path() == fs::path(into).parent_path() &&
                        fs::path(fresh).filename().string().rfind(savingPrefix(into), 0) == 0;
      if (ours) {
        if (!exists(into)) {
          const std::string& back = complete && complete->toBool() && exists(fresh) ? fresh : old;
          if (exists(back) && std::rename(back.c_str(), into.c_str()) == 0) restored.push_back(into);
        }
        removeAll(fresh);
        removeAll(old);
      }
    }
    if (target && target->string()) removeLeftoversOf(*target->string());
    ::unlink(file.c_str());
  }
  return restored;
}

}  // namespace app
