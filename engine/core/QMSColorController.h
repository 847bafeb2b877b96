#pragma once
// The application-wide colour palette: interface greys, a red and an orange,
// one colour per pitch class, and the selection, solo and play colours. The
// logic object fills it at start-up (InitializeColors) and hands it out; the
// vector interface draws with colours of its own. Set up on the main thread
// before any document exists; afterwards only read.

#include <array>
#include <optional>

// A colour as the palette keeps it: hue, saturation, brightness and alpha
// (hue as a fraction of the circle), or red, green, blue and alpha.
struct QMSColor {
  enum class Model { HSB, RGB };
  Model model = Model::HSB;
  std::array<double, 4> components{};

  static QMSColor hsb(double h, double s, double b, double a) { return {Model::HSB, {h, s, b, a}}; }
  static QMSColor rgb(double r, double g, double b, double a) { return {Model::RGB, {r, g, b, a}}; }
  bool operator==(const QMSColor& other) const = default;
};

// A colour property: absent until set.
#define QMS_COLOR_PROPERTY(name, setter)                          \
 public:                                                          \
  const std::optional<QMSColor>& name() const { return name##_; } \
  void setter(std::optional<QMSColor> color) { name##_ = color; } \
                                                                  \
 private:                                                         \
  std::optional<QMSColor> name##_;

class QMSColorController {
 public:
  void InitializeColors();

  double qms_k_hue() const { return qms_k_hue_; }
  void setQms_k_hue(double v) { qms_k_hue_ = v; }
  double qms_k_sat() const { return qms_k_sat_; }
  void setQms_k_sat(double v) { qms_k_sat_ = v; }
  double qms_k_lum() const { return qms_k_lum_; }
  void setQms_k_lum(double v) { qms_k_lum_ = v; }

  // The colour of a pitch class: index modulo 12 from C upward; a negative
  // remainder gives the light label colour.
  const std::optional<QMSColor>& qms_note_color_code(long index) const;

  QMS_COLOR_PROPERTY(qms_color_red, setQms_color_red)
  QMS_COLOR_PROPERTY(qms_color_background, setQms_color_background)
  QMS_COLOR_PROPERTY(qms_color_split, setQms_color_split)
  QMS_COLOR_PROPERTY(qms_color_label, setQms_color_label)
  QMS_COLOR_PROPERTY(qms_color_lightLabel, setQms_color_lightLabel)
  QMS_COLOR_PROPERTY(qms_color_tracksBG, setQms_color_tracksBG)
  QMS_COLOR_PROPERTY(qms_color_tracksBGHeader, setQms_color_tracksBGHeader)
  QMS_COLOR_PROPERTY(qms_color_timelineBG, setQms_color_timelineBG)
  QMS_COLOR_PROPERTY(qms_color_pianorollBG, setQms_color_pianorollBG)
  QMS_COLOR_PROPERTY(qms_color_channelBG, setQms_color_channelBG)
  QMS_COLOR_PROPERTY(qms_color_scroller, setQms_color_scroller)
  QMS_COLOR_PROPERTY(qms_color_headerBG, setQms_color_headerBG)
  QMS_COLOR_PROPERTY(qms_color_black, setQms_color_black)
  QMS_COLOR_PROPERTY(qms_color_white, setQms_color_white)
  QMS_COLOR_PROPERTY(qms_color_orange, setQms_color_orange)
  QMS_COLOR_PROPERTY(qms_color_c, setQms_color_c)
  QMS_COLOR_PROPERTY(qms_color_cs, setQms_color_cs)
  QMS_COLOR_PROPERTY(qms_color_d, setQms_color_d)
  QMS_COLOR_PROPERTY(qms_color_ds, setQms_color_ds)
  QMS_COLOR_PROPERTY(qms_color_e, setQms_color_e)
  QMS_COLOR_PROPERTY(qms_color_es, setQms_color_es)
  QMS_COLOR_PROPERTY(qms_color_f, setQms_color_f)
  QMS_COLOR_PROPERTY(qms_color_fs, setQms_color_fs)
  QMS_COLOR_PROPERTY(qms_color_g, setQms_color_g)
  QMS_COLOR_PROPERTY(qms_color_gs, setQms_color_gs)
  QMS_COLOR_PROPERTY(qms_color_a, setQms_color_a)
  QMS_COLOR_PROPERTY(qms_color_as, setQms_color_as)
  QMS_COLOR_PROPERTY(qms_color_b, setQms_color_b)
  QMS_COLOR_PROPERTY(qms_color_bs, setQms_color_bs)
  QMS_COLOR_PROPERTY(qms_color_selection, setQms_color_selection)
  QMS_COLOR_PROPERTY(qms_color_solo, setQms_color_solo)
  QMS_COLOR_PROPERTY(qms_color_play, setQms_color_play)

 private:
  double qms_k_hue_ = 0, qms_k_sat_ = 0, qms_k_lum_ = 0;
};

#undef QMS_COLOR_PROPERTY
