#pragma once
// The desktop around the program: addresses opened in the user's browser and
// files shown in the file manager. A file is shown selected in its folder
// through the desktop's file manager service (org.freedesktop.FileManager1 on
// the session bus); where no such service answers, its folder is opened
// instead, through xdg-open. A folder that nothing on the desktop can open is
// told through the installed notice, never left without a word. Tests put a
// recorder in place of the desktop. Main thread only.

#include <functional>
#include <string>

namespace app {

class Workspace {
 public:
  struct Handler {
    std::function<bool(const std::string& url)> openURL;
    std::function<void(const std::string& path)> reveal;
  };

  // Opens an http(s) address in the default browser; false when refused.
  static bool openURL(const std::string& url);
  // Shows the file or folder at `path` selected in the file manager.
  static void revealInFileViewer(const std::string& path);
  // Opens the folder at `path` (a file's own folder for a file) in the
  // desktop's file manager.
  static void openFolder(const std::string& path);
  // What tells the user that a folder could not be opened; it is given the
  // whole message.
  static void setFailureNotice(std::function<void(const std::string& message)> notice);

  // Tests: the handler that takes the place of the desktop (empty restores it).
  static void setHandlerForTests(Handler handler);

  // The real back end's steps, for tests against a session bus of their own:
  // asks the file manager service to show `path` and calls `failed` when no
  // service answers.
  static void showItemsOverBus(const std::string& path, std::function<void()> failed);
};

}  // namespace app
