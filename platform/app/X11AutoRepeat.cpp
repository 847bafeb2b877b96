/*
 * Switches on detectable auto-repeat through Xkb, reporting success only when both the call and
 * its supported flag say so.
 */
#include "platform/app/X11AutoRepeat.h"

#include <X11/XKBlib.h>

namespace app {

bool askForDetectableAutoRepeat(void* display) {
  if (!display) return false;
  Bool supported = False;
  return XkbSetDetectableAutoRepeat(static_cast<Display*>(display), True, &supported) && supported;
}

}  // namespace app
