/*
 * Keeps one process-wide text lookup behind a mutex.
 */
#include "engine/records/QMSRecordText.h"

#include <mutex>

namespace {

std::mutex& lookupMutex() {
  static std::mutex m;
  return m;
}

QMSRecordText::Lookup& installed() {
  static QMSRecordText::Lookup lookup;
  return lookup;
}

}  // namespace

void QMSRecordText::qms_set_lookup(Lookup lookup) {
  std::lock_guard lock(lookupMutex());
  installed() = std::move(lookup);
}

std::string QMSRecordText::qms_text(const std::string& english) {
  Lookup lookup;
  {
    std::lock_guard lock(lookupMutex());
    // Copied so that the lookup runs without the lock held; it may then call back into this class
    // without deadlock.
    lookup = installed();
  }
  return lookup ? lookup(english) : english;
}
