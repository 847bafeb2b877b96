/*
 * Sets the flush bits by reading the thread's floating-point control register, OR-ing them in and
 * writing it back, which leaves its other settings alone. Each processor branch supplies the same
 * three names, so the functions below need no conditionals.
 */
#include "platform/base/Denormals.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace base {
namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr std::uint64_t kFlushBits = 0x8040;  // MXCSR: flush-to-zero (bit 15), denormals-are-zero (bit 6)
std::uint64_t readMode() { return _mm_getcsr(); }
void writeMode(std::uint64_t mode) { _mm_setcsr(static_cast<unsigned>(mode)); }
#elif defined(__aarch64__)
constexpr std::uint64_t kFlushBits = 1ull << 24;  // FPCR.FZ flushes both inputs and results
std::uint64_t readMode() {
  std::uint64_t mode;
  asm volatile("mrs %0, fpcr" : "=r"(mode));
  return mode;
}
void writeMode(std::uint64_t mode) { asm volatile("msr fpcr, %0" : : "r"(mode)); }
#else
constexpr std::uint64_t kFlushBits = 0;
std::uint64_t readMode() { return 0; }
void writeMode(std::uint64_t) {}
#endif

}  // namespace

void flushDenormalsOnThisThread() { writeMode(readMode() | kFlushBits); }

// Without the zero test, a processor with no such bits would report true, since (0 & 0) == 0.
bool denormalsFlushedOnThisThread() { return kFlushBits != 0 && (readMode() & kFlushBits) == kFlushBits; }

ScopedDenormalFlush::ScopedDenormalFlush() : saved_(readMode()) { writeMode(saved_ | kFlushBits); }

// Puts back the whole saved register, so nested scopes must end in reverse order.
ScopedDenormalFlush::~ScopedDenormalFlush() { writeMode(saved_); }

}  // namespace base
