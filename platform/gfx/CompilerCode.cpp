#include "platform/gfx/CompilerCode.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace gfx {

std::size_t releaseShaderCompilerCode() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::size_t released = 0;
  while (std::getline(maps, line)) {
    // "lo-hi perms offset dev inode path": code is mapped r-xp from the file.
    unsigned long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
    if (std::strcmp(perms, "r-xp") != 0) continue;
    const auto path = line.find(" /");
    if (path == std::string::npos || line.find("/libLLVM", path) == std::string::npos) continue;
    // Never written, so nothing is lost: a later call into it reads the file's pages again.
    if (madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED) == 0) released += hi - lo;
  }
  return released;
}

}  // namespace gfx
