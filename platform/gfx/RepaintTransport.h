#pragma once
// How a window's repainted pixels reach the X server. Qt's X11 backing store
// hands them over in shared memory, and before it paints over a region it
// sent, it waits for the server to have read it: a round trip on the main
// thread at every frame that repaints the same region (a fading key, the
// tempo light), which on a loaded machine held key presses for milliseconds.
// Sent through the display socket, the pixels are copied as they go and a
// repaint never waits: a light's region is a few kilobytes, a whole window
// (an expose, a resize) a few megabytes, once.

namespace gfx {

// Sends repaints through the display socket. Call before the application
// object exists; nothing changes off X11.
void sendRepaintsThroughTheDisplaySocket();

}  // namespace gfx
