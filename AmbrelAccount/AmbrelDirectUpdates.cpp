/*
 * Finds the update plug-in beside the executable, checks the path to it and starts it. start()
 * works out the folder and the permitted owner, startFrom() records the outcome and writes the
 * log, and loadFrom() does the checking and loading. The walk goes down from "/" one folder at a
 * time, each opened relative to the descriptor of the one just checked, so a folder renamed
 * meanwhile cannot redirect it. The outcome and the once-only flag are plain statics without a
 * lock, hence the main thread rule.
 */
#include "AmbrelAccount/AmbrelDirectUpdates.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "AmbrelAccount/AmbrelLog.h"

namespace {

constexpr char kFileName[] = "AmbrelUpdater.so";

// Group write counts as much as write for all: mode 0644 passes, 0664 does not.
bool trusted(const struct stat& info, unsigned owner) {
  return (info.st_uid == 0 || info.st_uid == owner) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool trustedFolder(const struct stat& info, unsigned owner, bool pluginFolder) {
  return AmbrelDirectUpdates::folderTrusted(info.st_uid, info.st_mode, owner, pluginFolder);
}

// Why a folder or file that `trusted` or `trustedFolder` turned down was refused.
std::string refusal(const struct stat& info, unsigned owner) {
  if (info.st_uid != 0 && info.st_uid != owner) return "belongs to another user";
  return "may be written by others";
}

void log(const std::string& line, AmbrelLog::Level level = AmbrelLog::Level::Error) {
  AmbrelLog::write(level, line, "updates");
}

std::optional<AmbrelDirectUpdates::Outcome>& runOutcome() {
  static std::optional<AmbrelDirectUpdates::Outcome> outcome;
  return outcome;
}

std::string executablePath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating zero, so the length must come from its result; a failure gives
  // an empty path, which ends as Outcome::missing.
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Resolves "." and ".." in the text alone: "/usr/bin/../lib/tolvane/plugins" becomes usr, lib,
// tolvane, plugins, so bin is neither opened nor checked. A ".." at the top is dropped, as "/.."
// is "/".
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

}  // namespace

std::string AmbrelDirectUpdates::pluginFolder() {
  const std::string exe = executablePath();
  if (exe.empty()) return {};
  return exe.substr(0, exe.rfind('/')) + "/../lib/tolvane/plugins";
}

// With root as folder owner, 0755 passes in either role, while 1777 passes only above the
// plug-in's folder, since others may still create entries in it. The sticky exception does not
// reach folders of the program's owner: 0775 there is refused.
bool AmbrelDirectUpdates::folderTrusted(unsigned folderOwner, unsigned mode, unsigned owner, bool pluginFolder) {
  if (folderOwner != 0 && folderOwner != owner) return false;
  if ((mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  // In a sticky folder only an entry's owner (or the folder's, root) may rename
  // or remove it, so what we own below it stays ours.
  return !pluginFolder && folderOwner == 0 && (mode & S_ISVTX) != 0;
}

// `path` names what is being examined, for the refusal text: it grows only after the parent has
// passed and before the child is opened. While it is still empty, the root itself is meant.
AmbrelDirectUpdates::Outcome AmbrelDirectUpdates::loadFrom(const std::string& folder, unsigned owner, std::string* why) {
  std::string path;
  const auto refuse = [&](const std::string& reason) {
    if (why) *why = (path.empty() ? std::string("/") : path) + " " + reason;
    return Outcome::refused;
  };
  // Why an open of the entry `path` failed; none when it is simply not there.
  const auto openFailed = [&](int error) {
    // Covers an absent folder on the way down as well as an absent file.
    if (error == ENOENT) return Outcome::missing;
    if (error == ELOOP) return refuse("is a link");
    // Opened with both O_DIRECTORY and O_NOFOLLOW, a link and a plain file give the same error, so
    // the text names both.
    if (error == ENOTDIR) return refuse("is a link or not a folder");
    return refuse(std::string("cannot be opened: ") + std::strerror(error));
  };
  if (folder.empty() || folder[0] != '/') return Outcome::missing;
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Outcome::missing;
  struct stat info {};
  for (const std::string& part : components(folder)) {
    // Checks the parent of `part`, not `part` itself. The last folder is therefore left to the
    // stricter test after the loop, where the sticky exception is off.
    if (::fstat(dir, &info) != 0 || !trustedFolder(info, owner, false)) {
      ::close(dir);
      return refuse(refusal(info, owner));
    }
    path += "/" + part;
    const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(dir);
    if (next < 0) return openFailed(error);
    dir = next;
  }
  if (::fstat(dir, &info) != 0 || !trustedFolder(info, owner, true)) {
    ::close(dir);
    return refuse(refusal(info, owner));
  }
  path += std::string("/") + kFileName;
  // Without blocking: a FIFO or a device in the plug-in's place must not hold
  // the launch on its open.
  const int file = ::openat(dir, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  ::close(dir);
  if (file < 0) return openFailed(error);
  // A non-blocking read open of a FIFO succeeds, so its type has to be tested here.
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || !trusted(info, owner)) {
    ::close(file);
    return refuse(S_ISREG(info.st_mode) ? refusal(info, owner) : "is not a regular file");
  }
  // Through the checked descriptor: the name cannot be swapped in between.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file);
  // RTLD_NOW makes an unresolved function fail here as failedToLoad instead of at its first call
  // later. The descriptor may be closed only afterwards, because the path goes through it; the
  // mapping does not need it.
  void* handle = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(file);
  if (!handle) {
    const char* reason = ::dlerror();
    log(std::string("AmbrelUpdater.bundle failed to load: ") + (reason ? reason : "unknown error"));
    return Outcome::failedToLoad;
  }
  // Stays loaded for the rest of the run.
  auto entry = reinterpret_cast<void (*)()>(::dlsym(handle, "ambrel_updater_start"));
  // The library's own initialisers have already run by now, so this means loaded but not started.
  if (!entry) return Outcome::noEntryPoint;
  entry();
  return Outcome::started;
}

void AmbrelDirectUpdates::startFrom(const std::string& folder, unsigned owner) {
  std::string why;
  const Outcome outcome = loadFrom(folder, owner, &why);
  runOutcome() = outcome;
  // No plug-in is the normal case where the system's packages bring the updates.
  if (outcome == Outcome::missing)
    log("AmbrelUpdater.bundle missing: no automatic updates", AmbrelLog::Level::Info);
  if (outcome == Outcome::refused) log("AmbrelUpdater.bundle refused: " + why + "; no automatic updates");
}

std::optional<AmbrelDirectUpdates::Outcome> AmbrelDirectUpdates::outcome() { return runOutcome(); }

void AmbrelDirectUpdates::start() {
  static bool started = false;
  if (started) return;
  started = true;
  struct stat exe {};
  // When the executable cannot be examined, the owner falls back to 0, which leaves root as the
  // one permitted owner.
  const unsigned owner = ::stat("/proc/self/exe", &exe) == 0 ? exe.st_uid : 0;
  startFrom(pluginFolder(), owner);
}
