#pragma once
// The base of what a keyboard widget draws: a light item with a frame in the
// keyboard's own coordinates (scene units, origin at its top left, y downward)
// and a weak reference to its keyboard. Items are not widgets: the keyboard
// owns them and calls their draw operation. Main thread only.

#include <QRectF>
#include <memory>
#include <string>

#include "platform/gfx/Font.h"
#include "platform/gfx/NanoVG.h"

class TLNVGHost;
class TLNVGKeyboard;

class TLNVGKeyboardItem {
 public:
  virtual ~TLNVGKeyboardItem() = default;

  QRectF frame() const { return my_frame; }
  void setFrame(QRectF frame) { my_frame = frame; }
  // None once the keyboard is gone (or before the item was added).
  std::shared_ptr<TLNVGKeyboard> keyboard() const { return my_keyboard.lock(); }
  void setKeyboard(std::weak_ptr<TLNVGKeyboard> keyboard) { my_keyboard = std::move(keyboard); }

  // Draws the item at media time `now`, in the keyboard's coordinates.
  virtual void tl_draw_host_now(NVGcontext* vg, TLNVGHost* host, double now) {}
  // Until when (media time) the item's look is changing; before any change, 0.
  virtual double tl_changing_until() const { return 0; }
  // Pulses draw in the dynamic pass on every frame, the others in the static
  // layer once their change has ended. Asked per item on every frame, so it is
  // a plain virtual call, not a cast.
  virtual bool tl_isPulse() const { return false; }

 protected:
  // How far a linear change of `duration` begun at `start` has come at `t`: 1
  // once it is over, and before any change (a duration of 0 or less).
  static float tl_change_factor(double t, double start, double duration) {
    if (duration <= 0 || t >= start + duration) return 1;
    const double factor = (t - start) / duration;
    return factor > 0 ? static_cast<float>(factor) : 0.0f;
  }
  // The keyboard's media time (the host's clock), or the process's.
  double tl_now() const;
  // The keyboard's redraw requests; nothing without a keyboard.
  void tl_item_changed(double seconds) const;
  void tl_dynamic_item_changed(double seconds) const;

 private:
  QRectF my_frame;
  std::weak_ptr<TLNVGKeyboard> my_keyboard;
};

// The text of keys and letters: nothing without a host, a text or a font the
// host can load; else drawn at (x, y) with baseline alignment added to
// `alignment` (a TLNVGTextAlignment) and the run spread as TLNVGTextRun spreads it.
void tl_draw_text(TLNVGHost* host, NVGcontext* vg, const std::string& text, const gfx::Font& font, int alignment,
                  NVGcolor color, float x, float y, float spread);
// The face's ascent at the font's size, in scene units (cached per font).
double tl_font_ascent(const gfx::Font& font);
