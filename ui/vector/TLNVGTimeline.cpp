/*
 * Shows notes with a playhead and turns presses into either scrubbing or a button click. While
 * scrubbing, a separate position is drawn and the real playhead is left alone until the release.
 * The mouse handlers convert points to seconds through tl_position_at.
 */
#include "ui/vector/TLNVGTimeline.h"

#include <algorithm>

#include "ui/vector/TLNVGHost.h"
#include "ui/vector/TLTimelineDraw.h"

TLNVGTimeline::TLNVGTimeline(QRectF frame) : TLNVGWidget(frame) {}

void TLNVGTimeline::setNotes(TLTimelineNotes::Ptr notes) {
  // Null becomes the empty list, so my_notes can be read without a check elsewhere.
  if (!notes) notes = TLTimelineNotes::tl_empty();
  if (notes == my_notes) return;
  my_notes = std::move(notes);
  setNeedsDisplay();
}

void TLNVGTimeline::setPlayhead(double seconds) {
  if (seconds == my_playhead) return;
  my_playhead = seconds;
  // During a scrub the drawing shows the scrub position, so the new playhead would not be visible.
  if (!my_scrubbing) setNeedsDisplay();
}

void TLNVGTimeline::setShowsTime(bool shows) {
  if (shows == my_shows_time) return;
  my_shows_time = shows;
  setNeedsDisplay();
}

void TLNVGTimeline::drawInContext(NVGcontext* vg) {
  TLTimelineStyle style = TLTimelineStyleDefault();
  style.radius = 6;
  style.position = my_scrubbing ? my_scrub_position : my_playhead;
  style.highlighted = my_highlighted;
  style.layer = my_layer.get();
  TLNVGHost* host = tl_host();
  // Below a height of 28, or without a host, the style keeps its default font fields.
  if (my_shows_time && host && frame().height() >= 28) {
    const gfx::Font font = gfx::Font::named("AvenirNext-DemiBold", 10).value_or(gfx::Font::monospacedDigitSystemFont(10));
    style.fontId = host->tl_fontIdFor(&font);
    style.fontSize = host->tl_fontSizeFor(&font);
  }
  TLTimelineDraw(vg, my_notes, static_cast<float>(frame().width()), static_cast<float>(frame().height()), style);
}

void TLNVGTimeline::tl_prepareInContext_pixelRatio(NVGcontext* vg, double ratio) {
  TLNVGHost* host = tl_host();
  if (!host) return;
  const QRectF r = tl_rectInScene();
  const double scale = host->uiScale();
  // The origin is given in scaled view units, but the size stays in scene units with the scale
  // beside it.
  my_layer->tl_prepare_notes_size_origin_scale_pixelRatio(vg, host->tl_gpu_surface(), my_notes, r.width(), r.height(),
                                                          r.x() * scale, r.y() * scale, scale, ratio);
}

// With a seek callback but no notes and no action, the press is left to a parent widget.
bool TLNVGTimeline::tl_wantsMouse() const { return my_action || (my_seek && my_notes->count() > 0); }

double TLNVGTimeline::tl_position_at(QPointF point) const {
  const double w = frame().width();
  // The track is inset by 6 on each side. At width 112 and 10 seconds, x = 56 gives 0.5 and so 5
  // seconds. Lists shorter than 0.5 seconds are spread as if 0.5 long, then clamped to their real
  // end.
  const double f = w <= 12 ? 0 : (point.x() - 6) / (w - 12);
  return std::clamp(f * std::max(my_notes->duration(), 0.5), 0.0, my_notes->duration());
}

void TLNVGTimeline::tl_mouseDown_at(QMouseEvent*, QPointF point) {
  if (my_seek) {
    my_scrubbing = true;
    my_scrub_position = tl_position_at(point);
  } else {
    my_highlighted = true;
  }
  setNeedsDisplay();
}

void TLNVGTimeline::tl_mouseDragged_at(QMouseEvent*, QPointF point) {
  if (my_scrubbing)
    my_scrub_position = tl_position_at(point);
  else
    my_highlighted = bounds().contains(point);
  setNeedsDisplay();
}

void TLNVGTimeline::tl_mouseUp_at(QMouseEvent*, QPointF point) {
  if (my_scrubbing) {
    my_scrubbing = false;
    // Stored before the callback, so playhead() already gives the new place there.
    my_playhead = tl_position_at(point);
    setNeedsDisplay();
    if (my_seek) my_seek(this, my_playhead);
    return;
  }
  const bool was = my_highlighted;
  my_highlighted = false;
  setNeedsDisplay();
  if (was && my_action) my_action(this);
}
