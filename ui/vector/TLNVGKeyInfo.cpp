/*
 * Finds the letter for a note and paints it on a dark red strip, in a colour that fades over 0.25
 * s. The letter comes from two lookups, note to key code and key code to typed text, and stays
 * stored until tl_update_letter runs again. The colour is a stored start, end and time that each
 * draw mixes; qms_highlight carries a change to the main thread, where tl_highlight sets those
 * fields.
 */
#include "ui/vector/TLNVGKeyInfo.h"

#include <QString>
#include <algorithm>

#include "engine/QMSAudioManagerQwerty.h"
#include "theory/QMSKeyInfo.h"
#include "ui/vector/TLNVGKeyboard.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "wrenlow/WRLUtility.h"

namespace {

constexpr double kChange = 0.25;

TLNVGRGBA rgba(const gfx::Color& color) { return TLNVGRGBAFrom(&color, 1); }

const gfx::Font& letterFont() {
  static const gfx::Font font =
      gfx::Font::named("AvenirNext-DemiBold", 10).value_or(gfx::Font::monospacedDigitSystemFont(10));
  return font;
}

}  // namespace

TLNVGKeyInfo::TLNVGKeyInfo(std::weak_ptr<QMSKeyInfo> keyInfo, QRectF frame) : my_key_info(std::move(keyInfo)) {
  setFrame(frame);
}

TLNVGRGBA TLNVGKeyInfo::tl_off_color() { return rgba(tlcolors::hsb(0, 1, 0.8)); }

std::optional<std::string> TLNVGKeyInfo::tl_letter_for_note(std::uint64_t note) {
  if (note > 127) return std::nullopt;
  const int keyCode = QMSAudioManagerQwerty::qms_keycode_for_note(static_cast<int>(note));
  // Tested before the cast below, which would turn -1 into key code 65535.
  if (keyCode < 0) return std::nullopt;
  const auto typed = QMSAudioManagerQwerty::qms_character_for_keycode(static_cast<std::uint16_t>(keyCode));
  if (!typed || typed->empty()) return std::nullopt;
  // QString upper-cases whole characters, so an "é" becomes "É", which a bytewise toupper on UTF-8
  // would miss.
  return QString::fromStdString(*typed).toUpper().toStdString();
}

void TLNVGKeyInfo::qms_prepare_layer() {
  color_from = color_to = tl_off_color();
  tl_update_letter(true);
}

void TLNVGKeyInfo::tl_update_letter(bool show) {
  std::string letter;
  if (show)
    if (auto info = qms_key_info()) letter = tl_letter_for_note(info->qms_note()).value_or(std::string());
  // An empty letter is no letter.
  if (letter == my_letter.value_or(std::string())) return;
  // Stored as no value, not as an empty string, since the draw tests only whether a letter exists.
  if (letter.empty()) my_letter.reset();
  else my_letter = std::move(letter);
  tl_item_changed(0);
}

void TLNVGKeyInfo::qms_highlight(bool highlighted) {
  KJ_MainThread([weak = weak_from_this(), highlighted] {
    if (auto self = weak.lock()) self->tl_highlight(highlighted);
  });
}

void TLNVGKeyInfo::tl_highlight(bool highlighted) {
  TLNVGRGBA target = tl_off_color();
  if (highlighted) target = in_key || in_root ? rgba(tlcolors::hsb(5.0 / 9, 1, 1)) : rgba(tlcolors::orange());
  const double now = tl_now();
  // Has to come first, as tl_color reads the fields set below. Turned off 0.125 s into the 0.25 s
  // change, the letter starts from the halfway colour.
  color_from = tl_color(now);
  color_to = target;
  color_start = now;
  color_duration = kChange;
  tl_item_changed(kChange);
}

// Asks for no redraw: tl_highlight reads the flags when it next runs, and a letter already
// coloured keeps its colour until then.
void TLNVGKeyInfo::qms_info_in_key_root(bool inKey, bool inRoot) {
  in_key = inKey;
  in_root = inRoot;
}

TLNVGRGBA TLNVGKeyInfo::tl_color(double t) const {
  return TLNVGRGBALerp(color_from, color_to, tl_change_factor(t, color_start, color_duration));
}

void TLNVGKeyInfo::tl_draw_host_now(NVGcontext* vg, TLNVGHost* host, double now) {
  const QRectF f = frame();
  nvgBeginPath(vg);
  nvgRect(vg, static_cast<float>(f.x()), static_cast<float>(f.y()), static_cast<float>(f.width()),
          static_cast<float>(f.height()));
  nvgFillColor(vg, TLNVGColor(tlcolors::hsb(0, 0.85, 0.57)));
  nvgFill(vg);
  if (!my_letter) return;
  const gfx::Font& font = letterFont();
  tl_draw_text(host, vg, *my_letter, font, TLNVGAlignCenter, TLNVGColorFromRGBA(tl_color(now)),
               static_cast<float>(f.x() + f.width() * 0.5), static_cast<float>(f.y() - 2 + tl_font_ascent(font)),
               0.3f);
}
