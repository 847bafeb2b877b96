/*
 * Starts a virtual X server, finds the application's windows by asking the server for the root's
 * children, and plays them with XTest input. XServer must come up first, since the other functions
 * need its display. awaitDocumentWindow then supplies the Frame a DocumentWindow is built from,
 * which turns content points into root positions for the pointer. Functions that send input end
 * with XSync, so the server has handled the requests when they return.
 */
#include "tests/support/XDesktop.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitFor.h"

// Last: Xlib's macros (None, Status, Bool) break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Windows come and go while the caller looks at them: a request about one
// that just went is no error of the caller's.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Each poll asks the X server: every 20 ms, not as fast as it can.
bool waitOnServer(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return waitFor(done, timeout, 20ms);
}

}  // namespace

// Xvfb picks a free display number itself and writes it, with a newline, to the pipe given as
// -displayfd. On a failure along the way display_ stays null, which is how callers learn of it.
XServer::XServer() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The kernel kills Xvfb if the test dies without reaching the destructor.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    freopen("/dev/null", "w", stderr);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    // Reached when exec fails. _exit skips the exit handlers and buffered output the child copied
    // from the test process.
    _exit(127);
  }
  // Without this close the parent would hold a write end itself, and the read below would never
  // see the end of file of an Xvfb that died.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
    // Short polls let the loop look at its deadline about ten times a second even when nothing
    // arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char c[16];
    const ssize_t n = read(fds[0], c, sizeof c);
    // End of file before the newline: the server, or a failed exec, has gone.
    if (n <= 0) break;
    number.append(c, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return;
  // "99\n" on the pipe becomes ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
  // Xlib's default handler ends the process on an error. This one holds for the whole process, not
  // just this display.
  XSetErrorHandler(ignoreXErrors);
  display_ = XOpenDisplay(name_.c_str());
}

XServer::~XServer() {
  // The connection closes while its server still runs; Xlib treats a lost connection as fatal.
  if (display_) XCloseDisplay(display_);
  endProcess(pid_);
}

// Looks at direct children of the root alone. With the default minimum of 500 the account panel,
// 460 wide, is never taken for the document window.
std::optional<Frame> shownWindow(Display* display, int minWidth, XWindow except) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<Frame> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    // The attributes cannot be had for a window that went after the list was made, and an
    // InputOnly window shows nothing; both are passed over.
    if (children[i] == except || !XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
        a.c_class != InputOutput)
      continue;
    // Windows compare by area, and of two equal ones the first in the list stays.
    if (a.width < minWidth || (found && a.width * a.height <= found->width * found->height)) continue;
    found = Frame{children[i], a.x, a.y, a.width, a.height};
  }
  if (children) XFree(children);
  return found;
}

std::optional<Frame> accountPanel(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<Frame> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput &&
        a.width == 460)
      found = Frame{children[i], a.x, a.y, a.width, a.height};
  }
  if (children) XFree(children);
  return found;
}

void pressKey(Display* display, XKeySym symbol, bool down) {
  // XTest wants a keycode, so the symbol is looked up in the server's current keyboard map.
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down, CurrentTime);
  XSync(display, False);
}

void focus(Display* display, XWindow window) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

std::pair<int, int> DocumentWindow::scenePoint(double x, double y) const {
  const double s = scale();
  // Measured up from the window's bottom, so a title bar above the content does not matter. In a
  // 1080 x 620 window at 0,0 the scale is 1 and the point (848, 200) lands at x 848, y 620 - 380 =
  // 240.
  return {frame_.x + static_cast<int>(x * s), frame_.y + frame_.height - static_cast<int>((580 - y) * s)};
}

void DocumentWindow::pointer(double sceneX, double sceneY, bool down) const {
  const auto [x, y] = scenePoint(sceneX, sceneY);
  // A button event carries no position, so the pointer has to be moved there first.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XTestFakeButtonEvent(display_, 1, down, CurrentTime);
  XSync(display_, False);
}

void DocumentWindow::chooseInAudioOut(std::initializer_list<XKeySym> keys) const {
  pointer(848, 200, true);
  pointer(848, 200, false);
  // Keys sent before the pop-up is open would miss its menu.
  std::this_thread::sleep_for(1s);
  for (XKeySym k : keys) {
    key(k, true);
    key(k, false);
    std::this_thread::sleep_for(300ms);
  }
}

std::optional<Frame> awaitDocumentWindow(Display* display, std::chrono::milliseconds deadline, std::string* failure) {
  std::optional<Frame> frame;
  // The deadline counts anew for the second wait below, so the whole call can take twice as long,
  // plus the time to close the panel.
  if (!waitOnServer([&] { return (frame = shownWindow(display)).has_value(); }, deadline)) {
    *failure = "no window showed";
    return std::nullopt;
  }
  // Nobody is signed in: the launch offers the sign-in over the window, and
  // the player closes it with Escape before playing.
  std::optional<Frame> panel;
  if (!waitOnServer([&] { return (panel = accountPanel(display)).has_value(); }, deadline)) {
    *failure = "the launch offered no sign-in";
    return std::nullopt;
  }
  // An Escape sent before the panel takes keys is lost, so each round focuses the panel again,
  // presses the key and gives it a second to go. Rounds repeat for 20 seconds, whatever the
  // caller's deadline.
  const bool closed = waitOnServer(
      [&] {
        focus(display, panel->window);
        std::this_thread::sleep_for(200ms);
        pressKey(display, XK_Escape, true);
        pressKey(display, XK_Escape, false);
        return waitOnServer([&] { return !accountPanel(display); }, 1s);
      },
      20s);
  if (!closed) {
    *failure = "Escape did not close the sign-in panel";
    return std::nullopt;
  }
  // The window a window manager would focus; key events go to it.
  focus(display, frame->window);
  return frame;
}

}  // namespace testsupport
