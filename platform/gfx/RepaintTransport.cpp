#include "platform/gfx/RepaintTransport.h"

#include <cstdlib>

namespace gfx {

void sendRepaintsThroughTheDisplaySocket() {
  // Qt's X11 platform reads it once, as it connects to the display; any
  // value turns shared memory off.
  setenv("QT_XCB_NO_MITSHM", "1", 0);
}

}  // namespace gfx
