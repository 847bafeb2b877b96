#pragma once
// Counts heap allocations (operator new, malloc), frees and mutex locks made by a
// thread while it is marked as a render thread, so tests can show a render
// path neither allocates nor locks. Off in sanitizer builds, whose runtimes
// own these functions: `available()` says whether counting works.

#include <cstddef>

namespace testsupport {

class RenderThreadTrap {
 public:
  static bool available();
  // Marks the calling thread until the scope ends.
  RenderThreadTrap();
  ~RenderThreadTrap();
  // Allocations, frees and mutex locks by marked threads since the process started.
  static std::size_t allocations();
  static std::size_t frees();
  static std::size_t locks();
};

}  // namespace testsupport
