#pragma once
// The keyboard strip's native view: owns the widgets of the scene's bottom
// strip (0, 500, 1080, 80), a 92-key keyboard (notes 24 to 115) with its
// computer-key letters and three lights (tempo, MIDI in, MIDI out). It lights
// the keys of the notes played, marks the project's key and plays notes with
// the mouse through its controller. Never shown itself. Main thread only;
// its event listeners move their work to the main queue and hold it weakly.

#include <memory>
#include <vector>

#include "platform/base/DispatchTimer.h"
#include "ui/QMSNSView.h"
#include "ui/vector/TLNVGKeyboard.h"

class QMSPianoRollViewController;
class WRLEventCenter;
class TLNVGKey;
class TLNVGKeyInfo;
class TLNVGPulse;
struct QMSScheduleCommands;

class QMSNSPianoRollView : public QMSNSView, public TLNVGKeyboardMouseDelegate {
  Q_OBJECT
 public:
  explicit QMSNSPianoRollView(QWidget* parent = nullptr);
  ~QMSNSPianoRollView() override;

  std::shared_ptr<QMSPianoRollViewController> piano_roll_controller() const;

  // TLNVGKeyboardMouseDelegate.
  void tl_keyboard_mouseDown_at(QMouseEvent* event, QPointF point) override;
  void tl_keyboard_mouseDragged_at(QMouseEvent* event, QPointF point) override;
  void tl_keyboard_mouseUp_at(QMouseEvent* event, QPointF point) override;

  TLNVGKeyboardHit find_key_layer_for_point(QPointF point) const;
  std::shared_ptr<TLNVGKey> find_key_layer_for_note(std::uint64_t note) const;
  // Plays or stops the key's note (lighting it); anything but a key is ignored.
  void qmi_key_info_play_stop_play(const TLNVGKeyboardHit& item, bool play);

  void qmi_commands_events(const QMSScheduleCommands& batch);
  void qmi_commands_output_events(const QMSScheduleCommands& batch);
  void qmi_all_off_commands_events();
  void qms_update_qwerty_letters();
  // Any thread: the marks change on the main thread.
  void qms_update_piano_roll_for_mode_scale();
  void qms_update_piano_roll_for_mode_scale_internal();
  void qmi_setup_metronomo();

  const std::shared_ptr<TLNVGKeyboard>& piano_layer() const { return piano_layer_; }
  const std::shared_ptr<TLNVGPulse>& metronomo_layer() const { return metronomo_layer_; }
  const std::shared_ptr<TLNVGPulse>& midi_in_layer() const { return midi_in_layer_; }
  const std::shared_ptr<TLNVGPulse>& midi_out_layer() const { return midi_out_layer_; }
  const std::vector<std::shared_ptr<TLNVGKey>>& my_layers() const { return my_layers_; }
  const std::vector<std::shared_ptr<TLNVGKeyInfo>>& my_info_layers() const { return my_info_layers_; }
  const TLNVGKeyboardHit& last_play_layer_info() const { return last_play_layer_info_; }
  std::shared_ptr<base::DispatchTimer>& my_metronomo_monitor() { return my_metronomo_monitor_; }

 protected:
  void wrl_prepare_view_internal() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void qmi_listen();
  void qmi_watch_window();
  // Ends the mouse's notes when its release can no longer come.
  void qmi_release_held_keys();
  void qmi_flash(const std::shared_ptr<TLNVGPulse>& light, bool orange);

  std::shared_ptr<TLNVGKeyboard> piano_layer_;
  std::shared_ptr<TLNVGPulse> metronomo_layer_;
  std::shared_ptr<TLNVGPulse> midi_in_layer_;
  std::shared_ptr<TLNVGPulse> midi_out_layer_;
  std::vector<std::shared_ptr<TLNVGKey>> my_layers_;
  std::vector<std::shared_ptr<TLNVGKeyInfo>> my_info_layers_;
  TLNVGKeyboardHit last_play_layer_info_;
  std::shared_ptr<base::DispatchTimer> my_metronomo_monitor_;
  // The listeners' weak hold on the view: gone when the view is.
  std::shared_ptr<int> my_listener = std::make_shared<int>(0);
  std::shared_ptr<WRLEventCenter> my_document_center;
  QWidget* my_watched_window = nullptr;
};
