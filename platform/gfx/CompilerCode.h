#pragma once
// Mesa's software GL compiles shaders with LLVM, whose code is most of the
// process's resident memory once a window has drawn (about 50 MiB of its
// pages, brought in by the first compile); a frame of shaders compiled
// before never runs it. Its pages can leave the process: they are clean,
// read from the library's file, and come back from the page cache when the
// next new shader compiles.

#include <cstddef>

namespace gfx {

// Drops the resident pages of the shader compiler's code (the executable
// mappings of libLLVM) from the process; returns the bytes of the mappings
// released, 0 where the GL stack has no such compiler. Any thread; cheap
// (one read of /proc/self/maps); safe while another thread compiles.
std::size_t releaseShaderCompilerCode();

}  // namespace gfx
