#pragma once
// The base of the program's views: prepared once after it is placed, and able
// to name the document of the window it is in. Main thread only.

#include <QWidget>

namespace app {
class Document;
}

class WRLView : public QWidget {
  Q_OBJECT
 public:
  explicit WRLView(QWidget* parent = nullptr);

  // Builds the view's content: calls wrl_prepare_view_internal once.
  void wrl_prepare_view();
  bool isPrepared() const { return prepared_; }

  // The document of the view's window, or null (not in a document window yet).
  app::Document* wrl_document() const;

 protected:
  // Hook: make the subviews. Runs once.
  virtual void wrl_prepare_view_internal() {}

 private:
  bool prepared_ = false;
};
