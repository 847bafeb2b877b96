#pragma once
// The content of each document window: the scene host of 1080 by 580 scene
// units, holding the top bar (0, 0, 1080, 500) and the keyboard strip
// (0, 500, 1080, 80). Their native views stay hidden: they own widgets,
// listeners and controllers; the host draws everything. The current interface
// scale fixes the window's content size. Key presses stop here. Main thread only.

#include "ui/QMSNSView.h"

class QMSNSTopView;
class QMSNSPianoRollView;

class QMSNSMainView : public QMSNSView {
  Q_OBJECT
 public:
  static constexpr double kSceneWidth = 1080, kSceneHeight = 580;

  explicit QMSNSMainView(QWidget* parent = nullptr);

  TLNVGView* my_nvg_view() const { return my_nvg_view_; }
  QMSNSTopView* my_top_view() const { return my_top_view_; }
  QMSNSPianoRollView* my_piano_roll() const { return my_piano_roll_; }

 protected:
  void wrl_prepare_view_internal() override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  TLNVGView* my_nvg_view_ = nullptr;
  QMSNSTopView* my_top_view_ = nullptr;
  QMSNSPianoRollView* my_piano_roll_ = nullptr;
};
