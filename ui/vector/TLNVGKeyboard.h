#pragma once
// The vector-drawn piano keyboard: one widget that draws a list of light items
// of its own (keys, computer-key letters, pulses) instead of child widgets.
// Keys and letters are static content: the static layer holds them as they end
// up, rebuilt only in the changed item's region; while one fades, its region is
// drawn over the layer in the dynamic pass. Pulses are drawn in the dynamic
// pass. Every change redraws only the changed item's region. Presses go to a mouse
// delegate, which plays the notes. Main thread only, except setNeedsDisplay.

#include <memory>
#include <vector>

#include "ui/vector/TLNVGKeyboardItem.h"
#include "ui/vector/TLNVGWidget.h"

class TLNVGKey;

// What a point on the keyboard finds: a key, the keyboard itself (the letter
// strip, a light, a gap), or nothing (outside the widget).
struct TLNVGKeyboardHit {
  enum class Kind { None, Keyboard, Key };
  Kind kind = Kind::None;
  std::shared_ptr<TLNVGKey> key;

  static TLNVGKeyboardHit keyboard() { return {Kind::Keyboard, nullptr}; }
  static TLNVGKeyboardHit keyOf(std::shared_ptr<TLNVGKey> key) { return {Kind::Key, std::move(key)}; }
  explicit operator bool() const { return kind != Kind::None; }
  bool operator==(const TLNVGKeyboardHit& other) const = default;
};

class TLNVGKeyboardMouseDelegate {
 public:
  virtual ~TLNVGKeyboardMouseDelegate() = default;
  // Points in the keyboard's coordinates.
  virtual void tl_keyboard_mouseDown_at(QMouseEvent* event, QPointF point) = 0;
  virtual void tl_keyboard_mouseDragged_at(QMouseEvent* event, QPointF point) = 0;
  virtual void tl_keyboard_mouseUp_at(QMouseEvent* event, QPointF point) = 0;
};

class TLNVGKeyboard : public TLNVGWidget {
 public:
  explicit TLNVGKeyboard(QRectF frame);

  const std::vector<std::shared_ptr<TLNVGKeyboardItem>>& items() const { return my_items; }
  // Appends the item (drawn over the ones before it) and redraws. The keyboard
  // must be held by a std::shared_ptr.
  void tl_addItem(std::shared_ptr<TLNVGKeyboardItem> item);

  // A key or letter changed: the static layer is rebuilt in its region, and
  // the region redrawn for `seconds` of animation frames when above 0.
  void tl_itemChanged(const TLNVGKeyboardItem& item, double seconds);
  // A pulse changed: a frame of its region without the static layer, animated
  // for `seconds`.
  void tl_dynamicItemChanged(const TLNVGKeyboardItem& item, double seconds);
  // Where an item shows, in scene units (cut to the keyboard).
  QRectF tl_sceneRectOf(const TLNVGKeyboardItem& item) const;

  // Pulses and the other items at `now`; without pulses the others show as
  // their changes end (what the static layer holds).
  void tl_draw_items_pulses_others(NVGcontext* vg, bool pulses, bool others);
  void drawInContext(NVGcontext* vg) override;
  void drawDynamicContentInContext(NVGcontext* vg) override;

  TLNVGKeyboardHit tl_hitTest(QPointF point) const;

  // The delegate is held weakly, as a plain pointer whose lifetime the
  // delegate ends with setTl_mouse_delegate(nullptr).
  TLNVGKeyboardMouseDelegate* tl_mouse_delegate() const { return my_mouse_delegate; }
  void setTl_mouse_delegate(TLNVGKeyboardMouseDelegate* delegate) { my_mouse_delegate = delegate; }

  bool tl_wantsMouse() const override { return true; }
  void tl_mouseDown_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseDragged_at(QMouseEvent* event, QPointF point) override;
  void tl_mouseUp_at(QMouseEvent* event, QPointF point) override;

  // The media time of the keyboard's host (the process's clock without one).
  double tl_now() const;

 private:
  void tl_draw_changing_items(NVGcontext* vg, TLNVGHost* host, double now);
  // Whether the item meets the region the current frame redraws (all of it when none).
  bool tl_inDrawRegion(const TLNVGKeyboardItem& item) const;
  std::vector<std::shared_ptr<TLNVGKeyboardItem>> my_items;
  TLNVGKeyboardMouseDelegate* my_mouse_delegate = nullptr;
};
