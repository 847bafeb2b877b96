#pragma once
// The top bar's native view: builds the widgets of the scene's top area (0, 0,
// 1080, 500) under one background widget, and lays native labels and the tempo
// field over the scene. It is never shown itself. It keeps every control in
// line with the project, shows the last MIDI input and names the chord being
// played. Every action and listener holds the view (and its controller)
// weakly. Main thread only; event-centre callbacks from other threads hop to
// the main queue.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "platform/base/NotificationCenter.h"
#include "platform/gfx/Font.h"
#include "ui/QMSNSView.h"

class QMenu;
class QMNSSlidingTextField;
class QMSTopViewController;
class TLNVGBeatLights;
class TLNVGMeter;
class TLNVGOverlayLabel;
class TLNVGPopupButton;
class TLNVGSimpleButton;
class TLNVGSlider;
class TLNVGTimeline;
class TLNVGTopBackground;
class TLNVGWidget;
struct QMSScheduleCommands;

class QMSNSTopView : public QMSNSView {
  Q_OBJECT
 public:
  explicit QMSNSTopView(QWidget* parent = nullptr);
  ~QMSNSTopView() override;

  // A native font at the design's size: one point is one pixel at scale 1,
  // whatever the screen's logical resolution.
  static QFont tl_native_font(const gfx::Font& font);

  std::shared_ptr<QMSTopViewController> qms_top_view_controller() const;

  // Tempo: rounded half away from zero, clamped to 20..300, stored; the field shows the stored tempo.
  void tl_set_tempo(double tempo);
  void tl_tempo_step(int step);
  void tl_tap_tempo();
  void tl_tempo_dragged(double distance, int phase);
  void tl_tempo_end_editing();
  void tl_signature_items(QMenu& menu);

  void qmi_midi_record();
  void qmi_show_recordings();
  void qmi_show_session_recording();

  // The live side.
  void qmi_add_listeners();
  void qms_note_log(const QMSScheduleCommands& batch);
  void assign_chord_label(const std::string& text);
  void qms_data_to_gui();
  void qms_audio_components_ready();
  void tl_metronome_changed();
  void tl_session_notes_changed();

  // The widgets, for the controller and for tests.
  std::shared_ptr<TLNVGPopupButton> pop_device_btn, pop_midi_btn, pop_channel_input_btn, pop_channel_output_btn,
      pop_key_btn, pop_mode_btn, pop_Instrument_btn, pop_out_btn, tl_signature_btn;
  std::array<std::shared_ptr<TLNVGPopupButton>, 4> pop_fx_btn;
  QPointer<QMNSSlidingTextField> pop_tempo_btn;
  QPointer<TLNVGOverlayLabel> midiInstrument_channel_output, auInstrument, logLabel, ChordLabel;
  std::shared_ptr<TLNVGSlider> slider_volume_out, tl_click_volume;
  std::shared_ptr<TLNVGMeter> meter_view_output;
  std::shared_ptr<TLNVGSimpleButton> view_Mute_output_btn, view_Instrument_btn, tl_metronome_btn;
  std::array<std::shared_ptr<TLNVGSimpleButton>, 4> view_FX_btn, view_FX_Byapass_btn;
  std::shared_ptr<TLNVGTopBackground> tl_top_widget;
  std::shared_ptr<TLNVGBeatLights> tl_beat_lights;
  std::shared_ptr<TLNVGTimeline> tl_session_timeline;

  QColor tl_chord_color() const { return chord_color_; }

 protected:
  void wrl_prepare_view_internal() override;

 private:
  // The parts of wrl_prepare_view_internal, in the order it adds them.
  void tl_prepare_title();
  void tl_prepare_midi_input();
  void tl_prepare_tempo_field();
  void tl_prepare_metronome();
  void tl_prepare_instrument();
  void tl_prepare_audio_out();
  void tl_prepare_recordings();
  void tl_prepare_inserts();
  void tl_add(const std::shared_ptr<TLNVGWidget>& widget);
  void tl_add(QWidget* view, QRectF frame);
  TLNVGOverlayLabel* tl_label(QRectF frame, const std::string& text, const gfx::Font& font, QColor color);
  std::shared_ptr<TLNVGSimpleButton> tl_push(QRectF frame, const std::string& title, bool onOff,
                                             std::function<void(QMSNSTopView&)> action);
  std::shared_ptr<TLNVGPopupButton> tl_popup(QRectF frame, std::function<void(QMSTopViewController&, QMenu&)> items);
  void tl_show_tempo();
  void tl_set_chord_color(QColor color);
  std::string tl_fallback_text() const;

  std::shared_ptr<int> my_alive = std::make_shared<int>(0);
  std::vector<base::NotificationCenter::Token> my_observers;
  std::shared_ptr<class WRLEventCenter> my_document_center;
  gfx::Font my_control_font;
  // The tempo drag: whole steps applied and the distance they used.
  long my_drag_steps = 0;
  std::optional<double> my_drag_used;
  QColor chord_color_ = Qt::black;
};
