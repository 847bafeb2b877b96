#pragma once
// The class of every document window; the document and its controller find
// their window by it. Its own event dispatch is guarded (a caught exception is
// logged at level 1), and key presses no view consumed are dropped unless an
// editable text view or a date picker has the focus.

#include "platform/app/Window.h"

class QMSDocumentWindow : public app::Window {
  Q_OBJECT
 public:
  explicit QMSDocumentWindow(QWidget* parent = nullptr);
  ~QMSDocumentWindow() override;

  bool event(QEvent* event) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
