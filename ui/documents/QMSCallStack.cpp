/*
 * Captures up to 64 frames of the calling stack and joins their symbol texts.
 */
#include "ui/documents/QMSCallStack.h"

#include <execinfo.h>

#include <cstdlib>

std::string qms_call_stack_symbols() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  // The strings live in one malloc block, so a single free releases them; a null result gives an
  // empty string.
  char** symbols = backtrace_symbols(frames, count);
  std::string out;
  for (int i = 0; symbols && i < count; ++i) {
    out += symbols[i];
    out += '\n';
  }
  std::free(symbols);
  return out;
}
