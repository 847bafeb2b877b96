#pragma once
// One piano key of the keyboard widget: lit with a colour that fades over
// 0.3 s, its note name shown while lit, and a blue band when its pitch class
// belongs to the project's key. Main thread only.

#include <algorithm>
#include <memory>
#include <string>

#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGKeyboardItem.h"

class QMSKeyInfo;
class TLNVGKeyInfo;

class TLNVGKey : public TLNVGKeyboardItem {
 public:
  TLNVGKey(std::weak_ptr<QMSKeyInfo> keyInfo, bool black, QRectF frame);

  // White keys take their note name with octave ("C0" for note 24); black keys
  // have none. The name starts invisible.
  void qms_prepare_layer();
  // Lights or unlights the key, going on from the colour it has now.
  void qms_selected(bool selected);
  void qms_in_key_root(bool inKey, bool inRoot);

  TLNVGRGBA tl_sel_top(double t) const;
  TLNVGRGBA tl_sel_bottom(double t) const;

  void tl_draw_host_now(NVGcontext* vg, TLNVGHost* host, double now) override;
  double tl_changing_until() const override { return std::max(sel_start + duration, text_opacity.start + text_opacity.duration); }

  bool qms_down() const { return my_down; }
  void setQms_down(bool down) { my_down = down; }
  bool tl_black() const { return my_black; }
  std::shared_ptr<QMSKeyInfo> qms_key_info() const { return my_key_info.lock(); }
  std::shared_ptr<TLNVGKeyInfo> qms_info_layer() const { return my_info_layer.lock(); }
  void setQms_info_layer(std::weak_ptr<TLNVGKeyInfo> layer) { my_info_layer = std::move(layer); }
  const std::string& tl_note_name() const { return my_note_name; }
  void setTl_note_name(std::string name) { my_note_name = std::move(name); }

  bool my_in_key() const { return in_key; }
  bool my_in_root() const { return in_root; }
  const TLNVGAnim& txt_opacity() const { return text_opacity; }
  double txt_x() const { return text_x; }
  double sel_duration() const { return duration; }

 private:
  bool in_key = false;
  bool in_root = false;
  TLNVGRGBA sel_from_top, sel_from_bottom, sel_to_top, sel_to_bottom;
  double sel_start = 0;
  double duration = 0;
  TLNVGAnim text_opacity;
  double text_x = 6;
  bool my_down = false;
  bool my_black;
  std::weak_ptr<QMSKeyInfo> my_key_info;
  std::weak_ptr<TLNVGKeyInfo> my_info_layer;
  std::string my_note_name;
};
