/*
 * Finds the user's folders from the environment, with fallbacks built on the home folder. The
 * music folder also consults a list in the configuration folder, so HOME and XDG_CONFIG_HOME
 * affect it too.
 */
#include "platform/base/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/base/FileManager.h"

namespace base {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// An absolute XDG variable, else the fallback: relative values are to be ignored.
std::string xdg(const char* name, const std::string& fallback) {
  std::string v = env(name);
  return !v.empty() && v.front() == '/' ? v : fallback;
}

}  // namespace

std::string homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  // With HOME unset or empty, the password database decides; the returned string copies its entry,
  // which a later lookup may overwrite.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string dataFolder() { return xdg("XDG_DATA_HOME", appendPathComponent(homeFolder(), ".local/share")); }

std::string configFolder() { return xdg("XDG_CONFIG_HOME", appendPathComponent(homeFolder(), ".config")); }

std::string musicFolder() {
  // The empty fallback marks a variable that is unset or relative.
  std::string dir = xdg("XDG_MUSIC_DIR", "");
  if (!dir.empty()) return dir;
  // The list is the user's file: whatever it is, it is read without blocking.
  std::string list;
  // The result can be ignored: after a failed read the list stays empty, the loop finds nothing
  // and ~/Music is returned.
  readRegularFile(appendPathComponent(configFolder(), "user-dirs.dirs"), 1 << 20, &list);
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = "XDG_MUSIC_DIR=";
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With home /home/u, "$HOME/Songs" becomes /home/u/Songs. A value that is still not absolute
    // is passed over and the search goes on.
    if (value.rfind("$HOME", 0) == 0) value = homeFolder() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return appendPathComponent(homeFolder(), "Music");
}

std::string expandTilde(const std::string& path) {
  if (path == "~") return homeFolder();
  if (path.rfind("~/", 0) == 0) return appendPathComponent(homeFolder(), path.substr(2));
  return path;
}

// "/a//" and "/b" give "/a/b". An empty parent returns the name untouched, and an empty name
// leaves a trailing slash.
std::string appendPathComponent(const std::string& parent, const std::string& name) {
  if (parent.empty()) return name;
  std::string head = parent;
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  std::size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  // The root keeps its only slash, so joining as below would give "//b".
  if (head == "/") return "/" + name.substr(start);
  return head + "/" + name.substr(start);
}

}  // namespace base
