#pragma once
// Counts the heap allocations made by the calling thread while a scope is open,
// so a test can show that a real-time path allocates nothing.

#include <cstddef>

namespace testsupport {

class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  // Allocations by this thread since the scope opened.
  std::size_t count() const;
};

}  // namespace testsupport
