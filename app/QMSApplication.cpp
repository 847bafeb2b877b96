/*
 * Sets the application's icon and names, and decides which exceptions caught during event dispatch
 * reach the log. A reason is matched against a fixed list of texts; a match is dropped, and
 * anything else is logged.
 */
#include "app/QMSApplication.h"

#include <QIcon>

#include "platform/base/Resources.h"
#include "wrenlow/WRLLog.h"

QMSApplication::QMSApplication(int& argc, char** argv) : app::Application(argc, argv) {
  // Every window carries the application's icon.
  if (auto icon = base::resourcePath("tolvane", "svg", "icons")) setWindowIcon(QIcon(QString::fromStdString(*icon)));
  // The desktop environment uses this name to match the windows to their desktop entry; it is
  // given without the ".desktop" suffix.
  setDesktopFileName("tolvane");
  setApplicationDisplayName("Tolvane");
}

bool QMSApplication::qms_is_ignored_exception(const std::string& reason) {
  static const char* const kIgnored[] = {
      "endUndoGroupRemovingIfEmpty", "NSUndoManager",  "replaceCharactersInRange",
      "substringWithRange",          "setSelectedRanges", "NSUIActivityResponderMonitor",
      "windowNibPath",               "mainWindow.firstResponder", "oldFirstResponderBeforeBecoming",
      "becomeFirstResponder",
  };
  // A case-sensitive search anywhere in the reason: "NSUndoManager: no open group" is ignored,
  // "nsundomanager" is not.
  for (const char* text : kIgnored)
    if (reason.find(text) != std::string::npos) return true;
  return false;
}

void QMSApplication::reportException(const std::string& reason) {
  if (qms_is_ignored_exception(reason)) return;
  // Through the shared log, so it reaches the disk log too.
  WRLLog::shared().Log_varlog(1, "exception during event dispatch: %s", reason.c_str());
}
