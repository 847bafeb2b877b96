#pragma once
// The timeline widget: a take's notes (TLTimelineDraw) with a playhead and,
// when tall enough, the time label. With a seek callback a press starts
// scrubbing (the playhead follows the pointer and the release seeks); without
// one the widget is a button that fires its action on a release inside. The
// bars are cached in the widget's layer. Main thread only.

#include <functional>
#include <memory>

#include "engine/TLTimelineNotes.h"
#include "ui/vector/TLNVGWidget.h"
#include "ui/vector/TLTimelineLayer.h"

class TLNVGTimeline : public TLNVGWidget {
 public:
  using Action = std::function<void(TLNVGTimeline*)>;
  using Seek = std::function<void(TLNVGTimeline*, double seconds)>;

  explicit TLNVGTimeline(QRectF frame = {});

  const TLTimelineNotes::Ptr& notes() const { return my_notes; }
  // Redraws only when the list object changes.
  void setNotes(TLTimelineNotes::Ptr notes);
  double playhead() const { return my_playhead; }
  // Redraws when the value changes, unless scrubbing.
  void setPlayhead(double seconds);
  bool showsTime() const { return my_shows_time; }
  void setShowsTime(bool shows);
  void setAction(Action action) { my_action = std::move(action); }
  void setSeek(Seek seek) { my_seek = std::move(seek); }
  bool highlighted() const { return my_highlighted; }
  bool tl_scrubbing() const { return my_scrubbing; }
  double scrubPosition() const { return my_scrub_position; }
  TLTimelineLayer& layer() { return *my_layer; }

  void drawInContext(NVGcontext* vg) override;
  void tl_prepareInContext_pixelRatio(NVGcontext* vg, double ratio) override;
  bool tl_wantsMouse() const override;
  bool tl_acceptsFirstMouse() const override { return true; }
  void tl_mouseDown_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseDragged_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseUp_at(QMouseEvent* event, QPointF point) override;

  // Seconds under a point in the widget's coordinates, 0 to the list's duration.
  double tl_position_at(QPointF point) const;

 private:
  bool my_shows_time = true;
  bool my_scrubbing = false;
  bool my_highlighted = false;
  TLTimelineNotes::Ptr my_notes = TLTimelineNotes::tl_empty();
  double my_playhead = -1;
  Action my_action;
  Seek my_seek;
  double my_scrub_position = 0;
  std::unique_ptr<TLTimelineLayer> my_layer = std::make_unique<TLTimelineLayer>();
};
