#pragma once
// The class of every document window; the document and its controller find
// their window by it. The dispatch of its events and of every view inside it
// is guarded (a caught exception is logged at level 1, the disk log included),
// and key presses no view consumed are dropped unless an editable text view or
// a date picker has the focus.

#include "platform/app/Window.h"

class QMSDocumentWindow : public app::Window {
  Q_OBJECT
 public:
  explicit QMSDocumentWindow(QWidget* parent = nullptr);
  ~QMSDocumentWindow() override;

  bool event(QEvent* event) override;
  bool reportEventException(QEvent* event, const std::string& reason) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
