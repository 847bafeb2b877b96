/*
 * Guards a document window against exceptions thrown while events are handled, and decides which
 * key presses go further. event wraps the base dispatch and sends whatever is thrown to the log.
 * keyPressEvent passes a key on only if the focused widget takes typing.
 */
#include "ui/documents/QMSDocumentWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <exception>

#include "ui/documents/QMSCallStack.h"
#include "wrenlow/WRLLog.h"

namespace {

// Text widgets count only while they can be edited. Among spin boxes only the date and time
// editors count, so a focused QSpinBox gives false.
bool takesTyping(QWidget* focus) {
  if (!focus) return false;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(focus)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
  return qobject_cast<QDateTimeEdit*>(focus) != nullptr;
}

}  // namespace

QMSDocumentWindow::QMSDocumentWindow(QWidget* parent) : app::Window(parent) {}

QMSDocumentWindow::~QMSDocumentWindow() { WRLLog::shared().Log_varlog(5, "dealloc QMSDocumentWindow %p", static_cast<void*>(this)); }

// Exceptions must not travel through Qt's event loop, so they end here, and the event is reported
// as handled.
bool QMSDocumentWindow::event(QEvent* event) {
  try {
    return app::Window::event(event);
  } catch (const std::exception& e) {
    reportEventException(event, e.what());
  } catch (...) {
    reportEventException(event, "unknown exception");
  }
  return true;
}

bool QMSDocumentWindow::reportEventException(QEvent* event, const std::string& reason) {
  // A null event is logged as type 0.
  WRLLog::shared().Log_varlog(1, "%d QMSDocumentWindow %s %s", event ? static_cast<int>(event->type()) : 0,
                              reason.c_str(), qms_call_stack_symbols().c_str());
  return true;
}

void QMSDocumentWindow::keyPressEvent(QKeyEvent* event) {
  // The focus is taken from the active window, which may not be this one. With no active window
  // there is no focus, and the key is dropped.
  QWidget* key = QApplication::activeWindow();
  QWidget* focus = key ? key->focusWidget() : nullptr;
  if (takesTyping(focus)) {
    app::Window::keyPressEvent(event);
    return;
  }
  // The main view plays notes from the keyboard; nothing else may act on keys.
  event->accept();
}
