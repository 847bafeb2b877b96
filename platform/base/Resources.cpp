/*
 * Finds the resource folder by trying candidates in a fixed order and builds file paths beneath
 * it. The search runs afresh at each call, so a changed environment variable takes effect at the
 * next lookup.
 */
#include "platform/base/Resources.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"

namespace base {
namespace {

std::string executableFolder() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> resourceFolder() {
  // An empty variable, or one that names no folder, falls through to the next candidate.
  if (const char* env = std::getenv("TOLVANE_RESOURCES"); env && *env && isDirectory(env)) return std::string(env);
#ifdef TOLVANE_SOURCE_RESOURCES
  if (isDirectory(TOLVANE_SOURCE_RESOURCES)) return std::string(TOLVANE_SOURCE_RESOURCES);
#endif
  // An executable at /opt/t/bin/app looks in /opt/t/share/tolvane/resources.
  const std::string installed = appendPathComponent(executableFolder(), "../share/tolvane/resources");
  if (isDirectory(installed)) return installed;
  return std::nullopt;
}

std::optional<std::string> resourcePath(const std::string& name, const std::string& type, const std::string& subfolder) {
  auto root = resourceFolder();
  if (!root) return std::nullopt;
  std::string folder = subfolder.empty() ? *root : appendPathComponent(*root, subfolder);
  std::string path = appendPathComponent(folder, type.empty() ? name : name + "." + type);
  if (!fileExists(path)) return std::nullopt;
  return path;
}

}  // namespace base
