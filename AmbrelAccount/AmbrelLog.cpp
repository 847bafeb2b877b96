/*
 * Sends a line to the program's diagnostics or to standard error by its level, then to the
 * observer if one is set. One mutex covers output and observer, so lines from several threads do
 * not mix. The observer runs with it held and must not call write() or setObserver() itself.
 */
#include "AmbrelAccount/AmbrelLog.h"

#include <cstdio>
#include <mutex>

#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/base/Diagnostics.h"

namespace {

struct Sink {
  std::mutex mutex;
  std::function<void(AmbrelLog::Level, const std::string&)> observer;
};

// Made on first use, so an observer set during static initialisation stays.
Sink& sink() {
  // Never deleted, so code that logs during exit still finds it.
  static Sink* s = new Sink;
  return *s;
}

}  // namespace

void AmbrelLog::write(Level level, const std::string& line, const char* category) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (level == Level::Info) {
    base::reportDiagnostic(4, std::string(AmbrelSettings::logSubsystem) + "[" + category + "] " + line);
    if (s.observer) s.observer(level, line);
    return;
  }
  std::fprintf(stderr, "%s[%s] %s: %s\n", AmbrelSettings::logSubsystem, category,
               level == Level::Error ? "error" : "default", line.c_str());
  if (s.observer) s.observer(level, line);
}

void AmbrelLog::setObserver(std::function<void(Level, const std::string&)> observer) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.observer = std::move(observer);
}
