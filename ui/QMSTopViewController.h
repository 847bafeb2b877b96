#pragma once
// The controller behind one document's top bar. Its menus are built anew each
// time a pop-up opens, from the project's current values and the present
// devices and units; a chosen item becomes a change of the project through
// the project controller (undoable where the project makes it so). Its direct
// actions set the output volume, mute and tempo in the project and then in
// the running graph, open plug-in windows and bypass effects. Every item and
// action holds the controller weakly. Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "ui/QMSViewController.h"

class QMenu;
class QMSAudioComponent;
class QMSAudioDeviceInfo;
class QMSAudioNodeInfo;
class QMSMIDIDeviceInfo;
class QMSProjectInfoController;

class QMSTopViewController : public QMSViewController, public std::enable_shared_from_this<QMSTopViewController> {
 public:
  static std::shared_ptr<QMSTopViewController> make(QMSDocument* document);

  // Menus. Each fills `menu` with its items in order.
  void qms_generic_interface_devices(QMenu& menu);
  void qms_midi_devices(QMenu& menu);
  void qms_midi_channels(QMenu& menu, bool input);
  void qms_mode_scale_note(QMenu& menu);
  void qms_mode_scale(QMenu& menu);
  void qms_audio_hal_output_devices(QMenu& menu);
  void qms_instrument_array(QMenu& menu);
  void qms_effects_menu_array(QMenu& menu, std::size_t slot);

  // Choices: the chosen item's value into the project.
  void qmi_changed_generic_device(std::int64_t mode);
  void qmi_changed_midi_device(std::shared_ptr<QMSMIDIDeviceInfo> record);
  void qmi_changed_midi_channel_input(std::int64_t channel, bool input);
  void qmi_show_mode_note(std::int64_t root);
  void qmi_show_mode(std::int64_t mode);
  void qmi_changed_audio_output_hal(std::shared_ptr<QMSAudioDeviceInfo> choice);
  void qmi_change_instrument(std::shared_ptr<QMSAudioNodeInfo> slot);
  void qmi_change_effect_position(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position);

  // Direct actions.
  void qms_change_volume_output(double volume);
  std::optional<double> qms_volume_output();
  void qms_volume_mute_output_toggle();
  void qms_volume_mute_output(bool mute);
  void qms_set_tempo_bpm(double tempo);
  double qms_tempo_bpm();
  void qms_show_current_instrument();
  void qms_show_current_effect(std::size_t slot);
  void qms_bypass_effect(std::size_t slot);

  // The values a pop-up selects by (compared by value): two records of one
  // endpoint, two choices of one device and channels, two slots of one
  // component give the same key.
  static base::Value qms_menu_key(const QMSMIDIDeviceInfo* record);
  static base::Value qms_menu_key(const QMSAudioDeviceInfo* choice);
  static base::Value qms_menu_key(const QMSAudioNodeInfo* slot);

  // The page "Get More..." opens for a category ("instrument", "fx"): the
  // free plug-ins page of the store at the user default "TLPluginStoreAddress",
  // else the LV2 project's list of plug-in projects.
  static std::string qms_plugin_store_page(const char* category);

 private:
  std::shared_ptr<QMSProjectInfoController> project() const;
  void catalogue(QMenu& menu, bool instruments, const std::function<void(std::shared_ptr<QMSAudioNodeInfo>)>& choose);
  void getMore(QMenu& menu, const char* category);
};
