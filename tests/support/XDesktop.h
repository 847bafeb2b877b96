#pragma once
// An X server of the caller's own (Xvfb) and the application's windows on it,
// found and played through real X input events (XTest), as a user's
// pointer and keyboard play them.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace testsupport {

// Xlib's Window and KeySym.
using XWindow = unsigned long;
using XKeySym = unsigned long;

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Null when the server did not start.
  Display* display() const { return display_; }
  // ":N", the DISPLAY of the server.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

struct Frame {
  XWindow window = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// The largest mapped top-level window at least `minWidth` wide, other than
// `except`, if one shows.
std::optional<Frame> shownWindow(Display* display, int minWidth = 500, XWindow except = 0);
// The account panel (460 wide) while it shows.
std::optional<Frame> accountPanel(Display* display);

void pressKey(Display* display, XKeySym symbol, bool down);
// Gives the X focus to `window`, as a window manager would.
void focus(Display* display, XWindow window);

// The document window: its content (1080 x 580 points at scale 1) sits at the
// window's bottom.
class DocumentWindow {
 public:
  DocumentWindow(Display* display, Frame frame) : display_(display), frame_(frame) {}
  const Frame& frame() const { return frame_; }
  double scale() const { return frame_.width / 1080.0; }
  // The root position of a point of the content.
  std::pair<int, int> scenePoint(double x, double y) const;
  void pointer(double sceneX, double sceneY, bool down) const;
  void key(XKeySym symbol, bool down) const { pressKey(display_, symbol, down); }
  // Opens the top bar's Audio Out pop-up and walks its menu by `keys` (X
  // key symbols), a pause after each as a user's.
  void chooseInAudioOut(std::initializer_list<XKeySym> keys) const;

 private:
  Display* display_;
  Frame frame_;
};

// Waits up to `deadline` for the launched application's window, closes the
// sign-in the launch offers over it with Escape, and focuses the window.
// The window, or the reason there is none in `failure`.
std::optional<Frame> awaitDocumentWindow(Display* display, std::chrono::milliseconds deadline, std::string* failure);

}  // namespace testsupport
