/*
 * Fills a document window's content with one scene host and stands the two native views on it.
 * Building runs in a fixed order: host, layout, top bar, keyboard strip, and last the current
 * interface scale, applied once both views have been prepared.
 */
#include "ui/QMSNSMainView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "platform/gfx/GpuSurface.h"
#include "ui/QMSNSPianoRollView.h"
#include "ui/QMSNSTopView.h"
#include "ui/vector/TLNVGUIScale.h"
#include "ui/vector/TLNVGView.h"

QMSNSMainView::QMSNSMainView(QWidget* parent) : QMSNSView(parent) { setFocusPolicy(Qt::ClickFocus); }

namespace {

template <class View>
View* placeInScene(TLNVGView* host, QRectF frame) {
  auto* view = new View(host);
  view->setGeometry(frame.toRect());
  // Host and frame are set before wrl_prepare_view, because the views read them while they build
  // their widgets.
  view->setTl_nvg_host(host);
  view->setTl_base_frame(frame);
  view->hide();
  view->wrl_prepare_view();
  return view;
}

}  // namespace

void QMSNSMainView::wrl_prepare_view_internal() {
  my_nvg_view_ = new TLNVGView(QRectF(rect()), QSizeF(kSceneWidth, kSceneHeight), nullptr, this);
  // The host follows this view in width and height.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(my_nvg_view_);
  my_top_view_ = placeInScene<QMSNSTopView>(my_nvg_view_, QRectF(0, 0, kSceneWidth, 500));
  my_piano_roll_ = placeInScene<QMSNSPianoRollView>(my_nvg_view_, QRectF(0, 500, kSceneWidth, 80));
  my_nvg_view_->tl_applyUIScale(TLNVGUIScale::currentScale());
}

void QMSNSMainView::keyPressEvent(QKeyEvent* event) { event->accept(); }
void QMSNSMainView::keyReleaseEvent(QKeyEvent* event) { event->accept(); }
