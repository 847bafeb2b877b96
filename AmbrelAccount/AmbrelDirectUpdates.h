#pragma once
// The optional update plug-in: "AmbrelUpdater.so" in the program's own plug-in
// folder, built apart from it. Debian packages are updated by the package
// manager and ship none, so its absence is the normal case there. It is loaded
// only from the absolute path beside the executable, only when the file and
// every folder above it belong to root or to the executable's owner and nobody
// else may write them (a sticky folder of root's, such as /tmp, may lie above
// the plug-in's folder), checked on opened descriptors without following links,
// and loaded through the descriptor that was checked.

#include <optional>
#include <string>

class AmbrelDirectUpdates {
 public:
  enum class Outcome { started, missing, refused, failedToLoad, noEntryPoint };

  // Once per run, on the main thread; later calls return at once.
  static void start();
  // What the run's start came to; none before it ran. Main thread.
  static std::optional<Outcome> outcome();
  // Loads from `folder` and logs what came of it (start's work, without the once).
  static void startFrom(const std::string& folder, unsigned owner);

  // <executable's folder>/../lib/tolvane/plugins.
  static std::string pluginFolder();
  // Loads `folder`/AmbrelUpdater.so and calls its `ambrel_updater_start`;
  // `owner` is the other user id besides root that may own the path. Never
  // waits: anything but a regular file is refused. When refused, `why` says
  // what on the path was refused and for what.
  static Outcome loadFrom(const std::string& folder, unsigned owner, std::string* why = nullptr);
  // Whether a folder owned by `folderOwner` with `mode` may be the plug-in's
  // folder (`pluginFolder`) or lie above it, for a program owned by `owner`.
  static bool folderTrusted(unsigned folderOwner, unsigned mode, unsigned owner, bool pluginFolder);
};
