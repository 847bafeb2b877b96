/*
 * Builds a view's content once and finds its document through the enclosing window.
 */
#include "wrenlow/ui/WRLView.h"

#include "platform/app/Window.h"
#include "platform/app/WindowController.h"

WRLView::WRLView(QWidget* parent) : QWidget(parent) {}

void WRLView::wrl_prepare_view() {
  if (prepared_) return;
  // Set before the hook runs, so a nested call from it returns at once.
  prepared_ = true;
  wrl_prepare_view_internal();
}

app::Document* WRLView::wrl_document() const {
  auto* window = qobject_cast<app::Window*>(this->window());
  if (!window || !window->windowController()) return nullptr;
  return window->windowController()->document();
}
