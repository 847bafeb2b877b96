#include "AmbrelAccount/AmbrelDirectUpdates.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "AmbrelAccount/AmbrelLog.h"

namespace {

constexpr char kFileName[] = "AmbrelUpdater.so";

bool trusted(const struct stat& info, unsigned owner) {
  return (info.st_uid == 0 || info.st_uid == owner) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool trustedFolder(const struct stat& info, unsigned owner, bool pluginFolder) {
  return AmbrelDirectUpdates::folderTrusted(info.st_uid, info.st_mode, owner, pluginFolder);
}

std::string executablePath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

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

bool AmbrelDirectUpdates::folderTrusted(unsigned folderOwner, unsigned mode, unsigned owner, bool pluginFolder) {
  if (folderOwner != 0 && folderOwner != owner) return false;
  if ((mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  // In a sticky folder only an entry's owner (or the folder's, root) may rename
  // or remove it, so what we own below it stays ours.
  return !pluginFolder && folderOwner == 0 && (mode & S_ISVTX) != 0;
}

AmbrelDirectUpdates::Outcome AmbrelDirectUpdates::loadFrom(const std::string& folder, unsigned owner) {
  if (folder.empty() || folder[0] != '/') return Outcome::missing;
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Outcome::missing;
  struct stat info {};
  for (const std::string& part : components(folder)) {
    if (::fstat(dir, &info) != 0 || !trustedFolder(info, owner, false)) {
      ::close(dir);
      return Outcome::refused;
    }
    const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(dir);
    if (next < 0) return error == ENOENT ? Outcome::missing : Outcome::refused;
    dir = next;
  }
  if (::fstat(dir, &info) != 0 || !trustedFolder(info, owner, true)) {
    ::close(dir);
    return Outcome::refused;
  }
  const int file = ::openat(dir, kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int error = errno;
  ::close(dir);
  if (file < 0) return error == ENOENT ? Outcome::missing : Outcome::refused;
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || !trusted(info, owner)) {
    ::close(file);
    return Outcome::refused;
  }
  // Through the checked descriptor: the name cannot be swapped in between.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file);
  void* handle = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(file);
  if (!handle) {
    const char* why = ::dlerror();
    AmbrelLog::write(AmbrelLog::Level::Error,
                     std::string("AmbrelUpdater.bundle failed to load: ") + (why ? why : "unknown error"));
    return Outcome::failedToLoad;
  }
  // Stays loaded for the rest of the run.
  auto entry = reinterpret_cast<void (*)()>(::dlsym(handle, "ambrel_updater_start"));
  if (!entry) return Outcome::noEntryPoint;
  entry();
  return Outcome::started;
}

void AmbrelDirectUpdates::start() {
  static bool started = false;
  if (started) return;
  started = true;
  struct stat exe {};
  const unsigned owner = ::stat("/proc/self/exe", &exe) == 0 ? exe.st_uid : 0;
  const Outcome outcome = loadFrom(pluginFolder(), owner);
  if (outcome == Outcome::missing || outcome == Outcome::refused) {
    AmbrelLog::write(AmbrelLog::Level::Error, "AmbrelUpdater.bundle missing: no automatic updates");
  }
}
