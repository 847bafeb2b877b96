#pragma once
// The computer-key letter above one key of the keyboard widget: the key of the
// computer keyboard that plays the note at its current octave, in the user's
// layout, coloured while the computer keyboard plays it. Main thread only,
// except qms_highlight.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGKeyboardItem.h"

class QMSKeyInfo;

class TLNVGKeyInfo : public TLNVGKeyboardItem, public std::enable_shared_from_this<TLNVGKeyInfo> {
 public:
  TLNVGKeyInfo(std::weak_ptr<QMSKeyInfo> keyInfo, QRectF frame);

  // The letter colour when the key is not played.
  static TLNVGRGBA tl_off_color();
  // The upper-case text the computer key that plays `note` types, or none.
  static std::optional<std::string> tl_letter_for_note(std::uint64_t note);

  void qms_prepare_layer();
  // With `show`, the letter of the note's computer key (or none); without, none.
  // A changed letter redraws.
  void tl_update_letter(bool show);
  // Any thread: goes on on the main thread, unless the item is gone by then.
  void qms_highlight(bool highlighted);
  void tl_highlight(bool highlighted);
  void qms_info_in_key_root(bool inKey, bool inRoot);
  TLNVGRGBA tl_color(double t) const;

  void tl_draw_host_now(NVGcontext* vg, TLNVGHost* host, double now) override;
  double tl_changing_until() const override { return color_start + color_duration; }

  std::shared_ptr<QMSKeyInfo> qms_key_info() const { return my_key_info.lock(); }
  const std::optional<std::string>& tl_letter() const { return my_letter; }
  bool my_in_key() const { return in_key; }
  bool my_in_root() const { return in_root; }

 private:
  bool in_key = false;
  bool in_root = false;
  TLNVGRGBA color_from, color_to;
  double color_start = 0;
  double color_duration = 0;
  std::weak_ptr<QMSKeyInfo> my_key_info;
  std::optional<std::string> my_letter;
};
