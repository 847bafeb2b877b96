#pragma once
// The base of the main window's native views. A view that owns scene widgets
// is told the scene host that draws them and where its widgets go (in scene
// units) before it is prepared. Main thread only.

#include <QPointer>
#include <QRectF>
#include <memory>

#include "ui/vector/TLNVGView.h"
#include "wrenlow/ui/WRLView.h"

class QMSDocument;
class QMSDocumentController;

class QMSNSView : public WRLView {
  Q_OBJECT
 public:
  explicit QMSNSView(QWidget* parent = nullptr);

  QMSDocument* qms_document() const;
  std::shared_ptr<QMSDocumentController> qms_document_controller() const;

  TLNVGView* tl_nvg_host() const { return tl_nvg_host_; }
  void setTl_nvg_host(TLNVGView* host) { tl_nvg_host_ = host; }
  QRectF tl_base_frame() const { return tl_base_frame_; }
  void setTl_base_frame(QRectF frame) { tl_base_frame_ = frame; }

 private:
  QPointer<TLNVGView> tl_nvg_host_;
  QRectF tl_base_frame_;
};
