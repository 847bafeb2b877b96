/*
 * Filters exception reports: a reason containing one of a fixed list of texts is dropped, and any
 * other goes on to the base class.
 */
#include "app/shell/QMSApplication.h"

QMSApplication::QMSApplication(int& argc, char** argv) : app::Application(argc, argv) {}

bool QMSApplication::qms_is_ignored_exception(const std::string& reason) {
  static const char* const kIgnored[] = {
      "endUndoGroupRemovingIfEmpty", "NSUndoManager",  "replaceCharactersInRange",
      "substringWithRange",          "setSelectedRanges", "NSUIActivityResponderMonitor",
      "windowNibPath",               "mainWindow.firstResponder", "oldFirstResponderBeforeBecoming",
      "becomeFirstResponder",
  };
  // Plain case-sensitive substring search, so "in setSelectedRanges: bad range" is dropped, while
  // an empty reason matches nothing and is reported.
  for (const char* text : kIgnored)
    if (reason.find(text) != std::string::npos) return true;
  return false;
}

void QMSApplication::reportException(const std::string& reason) {
  if (qms_is_ignored_exception(reason)) return;
  app::Application::reportException(reason);
}
