#pragma once
// What a burst of work (a launch, an audio set-up, a window's first frames)
// allocated for a while stays resident in the allocator's free lists after it
// is freed; the allocator gives it back to the system only when asked.

namespace base {

// Gives the allocator's free pages back to the system, on a background
// worker; a request made while one waits to run joins it. Any thread; never
// waits. Real-time threads must not call it (it may allocate).
void returnFreedMemory();

}  // namespace base
