/*
 * Replaces the program's plain operator new with one that counts, per thread, the calls made while
 * a CountAllocations object is open.
 */
#include "tests/base/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  // malloc(0) may return null, which would look like a failure here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace testsupport {

CountAllocations::CountAllocations() {
  // Scopes on one thread share this state: a nested one restarts the count, and its end stops
  // counting for the outer one too.
  allocations = 0;
  counting = true;
}
CountAllocations::~CountAllocations() { counting = false; }
std::size_t CountAllocations::count() const { return allocations; }

}  // namespace testsupport
