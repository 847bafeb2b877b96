#pragma once
// The user's folders, from the XDG base-directory and user-dirs conventions.
// Read anew on every call, so tests may point HOME and XDG_* elsewhere.

#include <string>

namespace base {

std::string homeFolder();
// $XDG_DATA_HOME, else ~/.local/share.
std::string dataFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string configFolder();
// The XDG music folder: $XDG_MUSIC_DIR, else its entry in user-dirs.dirs, else ~/Music.
std::string musicFolder();
// "~" and "~/..." become the home folder.
std::string expandTilde(const std::string& path);
// `parent` and `name` joined by exactly one "/".
std::string appendPathComponent(const std::string& parent, const std::string& name);

}  // namespace base
