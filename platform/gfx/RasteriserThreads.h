#pragma once
// Mesa's software GL (llvmpipe) starts a rasteriser thread and a compute
// thread per core, up to 16 of each. A window of this size draws a whole
// frame as fast on six as on fifteen (fewer draw it slower), and a frame of a
// changed region costs half the CPU with fewer threads to wake.

namespace gfx {

// The rasteriser threads the software GL gets unless the user chose a count.
inline constexpr int kSoftwareRasteriserThreads = 6;

// Sets LP_NUM_THREADS to kSoftwareRasteriserThreads when it is unset or empty;
// a count the user set stays. Call at the start of main, before any other
// thread runs and before the GL stack loads (Mesa reads it once, as its
// screen is made). Has no effect on a hardware GL driver.
void limitSoftwareRasteriserThreads();

}  // namespace gfx
