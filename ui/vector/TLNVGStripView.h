#pragma once
// A small scene host of its own size that shows one timeline over the red
// background: the recordings window's notes strip. It keeps its size and
// scale 1 whatever the interface scale. Main thread only.

#include <memory>

#include "ui/vector/TLNVGTimeline.h"
#include "ui/vector/TLNVGView.h"

class TLNVGStripBackground : public TLNVGWidget {
 public:
  using TLNVGWidget::TLNVGWidget;
  void drawInContext(NVGcontext* vg) override;
};

class TLNVGStripView : public TLNVGView {
  Q_OBJECT
 public:
  explicit TLNVGStripView(QRectF frame, std::unique_ptr<gfx::GpuSurface> surface = nullptr, QWidget* parent = nullptr);

  const std::shared_ptr<TLNVGTimeline>& timeline() const { return my_timeline; }
  const std::shared_ptr<TLNVGStripBackground>& background() const { return my_background; }
  void tl_applyUIScale(double scale) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void tl_layout();

  std::shared_ptr<TLNVGTimeline> my_timeline;
  std::shared_ptr<TLNVGStripBackground> my_background;
};
