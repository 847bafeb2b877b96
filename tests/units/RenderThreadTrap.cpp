/*
 * Replaces the C allocation functions, operator new and delete, and pthread_mutex_lock with
 * versions that add to process-wide counters when the calling thread is marked, then pass the call
 * on. Constructing a RenderThreadTrap sets the mark and destroying it clears it, but the totals
 * are not reset, so a test compares readings from before and after. In sanitizer builds the
 * replacements are compiled out and the counters stay at zero.
 */
#include "tests/units/RenderThreadTrap.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANE_NO_TRAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLVANE_NO_TRAP 1
#endif
#endif

namespace {
// One flag per thread, so a test's other threads can allocate and lock without being counted.
thread_local bool marked = false;
std::atomic<std::size_t> allocationCount{0};
std::atomic<std::size_t> lockCount{0};
std::atomic<std::size_t> freeCount{0};
}  // namespace

#ifndef TOLVANE_NO_TRAP
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
  if (marked) allocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  if (marked) allocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  if (marked) allocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void free(void* p) {
  // Freeing null releases nothing, so it is not counted.
  if (marked && p) freeCount.fetch_add(1, std::memory_order_relaxed);
  __libc_free(p);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  // RTLD_NEXT finds the definition after this one in lookup order; calling the function by name
  // would come back here.
  static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (marked) lockCount.fetch_add(1, std::memory_order_relaxed);
  return real(mutex);
}
}

void* operator new(std::size_t size) {
  if (marked) allocationCount.fetch_add(1, std::memory_order_relaxed);
  // Calls libc directly so that one new counts once, not again in malloc. Zero becomes one because
  // malloc(0) may return null, which would look like failure here.
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
#endif

namespace testsupport {

bool RenderThreadTrap::available() {
#ifdef TOLVANE_NO_TRAP
  return false;
#else
  return true;
#endif
}
RenderThreadTrap::RenderThreadTrap() { marked = true; }
RenderThreadTrap::~RenderThreadTrap() { marked = false; }
std::size_t RenderThreadTrap::allocations() { return allocationCount.load(); }
std::size_t RenderThreadTrap::locks() { return lockCount.load(); }
std::size_t RenderThreadTrap::frees() { return freeCount.load(); }

}  // namespace testsupport
