#pragma once
// X11's detectable auto-repeat, kept apart from Qt: Xlib's macros clash with
// Qt's headers.

namespace app {

// Asks the X server to send a held key's repeats as presses only, without the
// release before each. `display` is an Xlib Display. True when it agreed.
bool askForDetectableAutoRepeat(void* display);

}  // namespace app
