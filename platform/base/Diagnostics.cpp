/*
 * Hands reports to one process-wide sink, or to standard error while none is set.
 */
#include "platform/base/Diagnostics.h"

#include <cstdio>
#include <exception>
#include <mutex>

namespace base {
namespace {

struct Sink {
  std::mutex mutex;
  DiagnosticSink sink;
};

Sink& shared() {
  static Sink* sink = new Sink;  // reports may come during static teardown
  return *sink;
}

}  // namespace

void setDiagnosticSink(DiagnosticSink sink) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

void reportDiagnostic(int level, const std::string& text) {
  auto& s = shared();
  // Held while the sink runs, so reports arrive one at a time; a sink must not report or replace
  // the sink itself, or it would deadlock.
  std::lock_guard lock(s.mutex);
  if (s.sink) {
    s.sink(level, text);
  } else if (level <= 3) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void reportCurrentException(const std::string& where) {
  std::string what = "an exception that is not a std::exception";
  try {
    // Rethrown to learn its type; with no exception being handled, this ends the program.
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  reportDiagnostic(1, "Exception caught in " + where + ": " + what);
}

}  // namespace base
