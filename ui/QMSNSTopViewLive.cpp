// The live side of the top bar: its listeners, the note log and chord label,
// and the refresh of every control from the project.

#include <algorithm>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSShellSeams.h"
#include "engine/QMSMIDIEngine.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/base/MainQueue.h"
#include "ui/QMNSSlidingTextField.h"
#include "ui/QMSNSTopView.h"
#include "ui/QMSTopBarCoordinator.h"
#include "ui/QMSTopViewController.h"
#include "ui/vector/TLNVGMeter.h"
#include "ui/vector/TLNVGOverlayLabel.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "ui/vector/TLNVGPopupButton.h"
#include "ui/vector/TLNVGSimpleButton.h"
#include "ui/vector/TLNVGSlider.h"
#include "ui/vector/TLNVGTimeline.h"
#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/WRLLog.h"

namespace {

constexpr char kEffectsListDidChange[] = "QMSAudioManagerEffectsListDidChange";

// The named orange the keys light in.
QColor orange() {
  // Only three components are passed on, so the alpha stays at fromRgbF's default of fully opaque.
  const auto c = tlcolors::orange().toSRGB();
  return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
}

}  // namespace

// Registers for three sources: the default notification centre, the document's event centre and
// the shared logic's centre. Without a document the middle group is skipped and the other two
// still register. Nearly all of the events end in qms_data_to_gui; a scheduled MIDI batch goes to
// qms_note_log instead.
void QMSNSTopView::qmi_add_listeners() {
  std::weak_ptr<int> alive = my_alive;
  // Runs `work` on the main queue while the view lives.
  auto later = [alive, this](std::function<void(QMSNSTopView&)> work) {
    // The token is tested when the work runs, not when it is queued, because the view can be
    // destroyed in between. The view lives and dies on the main thread, so it cannot go away
    // between the test and the call.
    base::MainQueue::shared().async([alive, this, work = std::move(work)] {
      if (alive.lock()) work(*this);
    });
  };
  // Delivery is already asked for on the main queue, so this block tests the token itself and does
  // not go through later.
  my_observers.push_back(base::NotificationCenter::defaultCenter().addObserver(
      kEffectsListDidChange, &base::MainQueue::shared(), [alive, this](const base::Notification&) {
        if (alive.lock()) qms_audio_components_ready();
      }));
  const auto documentController = qms_document_controller();
  my_document_center = documentController ? documentController->qms_notification_center() : nullptr;
  if (my_document_center) {
    my_document_center->wl_listen_event_key_block(my_alive, p_midi_scheduled_input_command, [later](const WRLEvent& e) {
      const auto* batch = e.wl_bag_as<QMSScheduleCommands>();
      if (!batch) return;
      // The batch pointer is borrowed from the event, and the queued work runs after this callback
      // may have returned, so the work carries its own copy.
      later([copy = *batch](QMSNSTopView& view) { view.qms_note_log(copy); });
    });
    my_document_center->wl_listen_events_keys_block(
        my_alive,
        {p_doc_initialized, p_audio_engine_initialized, p_changed_mode_scale, p_changed_audio_volume,
         p_changed_audio_instrument, p_changed_input_configuration, p_changed_midi_input_configuration,
         p_changed_audio_effects},
        [later](const WRLEvent&) { later([](QMSNSTopView& view) { view.qms_data_to_gui(); }); });
  }
  if (const auto& global = QMSLogic::shared().qms_notification_center())
    global->wl_listen_events_keys_block(my_alive, {p_changed_audio_devices, p_added_midi_devices, p_removed_midi_devices},
                                        [later](const WRLEvent&) { later([](QMSNSTopView& view) { view.qms_data_to_gui(); }); });
}

void QMSNSTopView::assign_chord_label(const std::string& text) {
  WRLLog::shared().Log_varlog(5, "Chord label: %s", text.c_str());
  // The status item gets the text even when the label no longer exists.
  QMSShellSeams::shared().status_item->assign_string(text);
  if (ChordLabel) ChordLabel->setText(QString::fromStdString(text));
}

void QMSNSTopView::tl_set_chord_color(QColor color) {
  // Stored before the label test, so tl_chord_color reports the latest colour with or without a
  // label.
  chord_color_ = color;
  if (!ChordLabel) return;
  QPalette palette = ChordLabel->palette();
  palette.setColor(QPalette::WindowText, color);
  ChordLabel->setPalette(palette);
}

// The text shown when no chord is named: the key's scale name, or "Chord Detection" when the
// document, project or key is missing or the name is empty.
std::string QMSNSTopView::tl_fallback_text() const {
  const auto documentController = qms_document_controller();
  const auto project = documentController ? documentController->qms_project_info_controller() : nullptr;
  const auto key = project ? project->qms_scale_model() : nullptr;
  const std::string scale = key ? key->qms_string_scale() : std::string();
  return scale.empty() ? "Chord Detection" : scale;
}

// Logs the first command of the batch, then names the chord from the notes the coordinator reports
// as held, not from the batch. It tries the project's key first, then the coordinator's own chord
// name, then the fallback text.
void QMSNSTopView::qms_note_log(const QMSScheduleCommands& batch) {
  // A batch with nothing in it changes nothing.
  if (batch.commands.empty() || !batch.commands.front()) return;
  if (logLabel) logLabel->setText(QString::fromStdString(QMSMIDIEngine::qmi_command_description(*batch.commands.front())));
  const std::string fallback = tl_fallback_text();
  auto& coordinator = QMSTopBarCoordinator::shared();
  const std::vector<std::int64_t> notes = coordinator.qms_notes_on();
  // Counts held notes before octaves are folded together, so 60 and 72 pass this test although
  // they become the single class 0 below.
  if (notes.size() < 2) {
    assign_chord_label(fallback);
    tl_set_chord_color(Qt::black);
    return;
  }
  std::vector<std::int64_t> classes;
  // Folds a note to its pitch class from 0 to 11. The second modulo keeps a negative number in
  // range: -1 gives -1, then 11. Notes 64, 60, 67 and 72 give 4, 0, 7 and 0.
  for (std::int64_t note : notes) classes.push_back(((note % 12) + 12) % 12);
  // std::unique drops only neighbouring duplicates, so the sort must come first: 4, 0, 7, 0
  // becomes 0, 0, 4, 7 and then 0, 4, 7.
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());

  const auto documentController = qms_document_controller();
  const auto project = documentController ? documentController->qms_project_info_controller() : nullptr;
  const auto key = project ? project->qms_scale_model() : nullptr;
  // At least two notes are held here, so the class list is not empty and all_of cannot be true for
  // want of notes. Without a key the result is false.
  const bool inKey = key && std::all_of(classes.begin(), classes.end(), [&](std::int64_t c) { return key->qms_in_key(c); });
  // This colour stays both for a chord found through the key and for the final fallback, so the
  // fallback text can appear in orange. Only the coordinator's chord replaces it, with white.
  tl_set_chord_color(inKey ? orange() : QColor(Qt::black));
  if (const auto chord = key ? key->qms_detect_chord_scale(classes) : nullptr) {
    assign_chord_label(chord->qms_chord_full_name_plus_notes());
    return;
  }
  if (const auto named = coordinator.qms_current_chord()) {
    tl_set_chord_color(Qt::white);
    assign_chord_label(*named);
    return;
  }
  assign_chord_label(fallback);
}

// Copies project state into the controls, in one direction. The background widget stands for the
// whole set: most controls below are used without a null test, so they must have been built by the
// time it exists.
void QMSNSTopView::qms_data_to_gui() {
  const auto documentController = qms_document_controller();
  const auto project = documentController ? documentController->qms_project_info_controller() : nullptr;
  const auto controller = qms_top_view_controller();
  if (!project || !controller || !tl_top_widget) return;

  // 1-3: input mode, MIDI input and channel, key and mode.
  const std::int64_t mode = project->qms_interface_device();
  pop_device_btn->wrl_select_menu_item_with_object(mode);
  pop_midi_btn->wrl_select_menu_item_with_object(
      QMSTopViewController::qms_menu_key(project->qms_midi_device_input_info().get()));
  pop_channel_input_btn->wrl_select_menu_item_with_object(project->qms_midi_channel_input());
  // The device and channel menus can be used only in modes 0 and 3; in other modes they still show
  // the stored choice but are disabled.
  const bool midiInput = mode == 0 || mode == 3;
  pop_midi_btn->setEnabled(midiInput);
  pop_channel_input_btn->setEnabled(midiInput);
  pop_key_btn->wrl_select_menu_item_with_object(project->qms_mode_scale_note());
  pop_mode_btn->wrl_select_menu_item_with_object(project->qms_mode_scale());

  // 4: the instrument.
  const auto instrument = project->qms_instrument();
  pop_Instrument_btn->wrl_select_menu_item_with_object(QMSTopViewController::qms_menu_key(instrument.get()));
  view_Instrument_btn->setHidden(!instrument || instrument->qms_has_no_audio_node());
  // When the project has no output channel, the popup keeps its earlier selection.
  if (const auto channel = project->qms_midi_channel_output()) pop_channel_output_btn->wrl_select_menu_item_with_object(*channel);
  const bool midiOut = instrument && instrument->qms_is_midi();
  pop_channel_output_btn->setHidden(!midiOut);
  if (midiInstrument_channel_output) midiInstrument_channel_output->setVisible(midiOut);

  // 5: the effect slots.
  const auto effects = project->qms_effects();
  // Runs over the popups, not the effects, so slots past the end of the list are cleared. With two
  // effects, slots 2 and 3 get a null effect, hidden buttons and bypass state 0; a fifth effect
  // would not be shown.
  for (std::size_t slot = 0; slot < pop_fx_btn.size(); ++slot) {
    const auto effect = slot < effects.size() ? effects[slot] : nullptr;
    pop_fx_btn[slot]->wrl_select_menu_item_with_object(QMSTopViewController::qms_menu_key(effect.get()));
    const bool noUnit = !effect || effect->qms_has_no_audio_node();
    view_FX_btn[slot]->setHidden(noUnit);
    view_FX_Byapass_btn[slot]->setHidden(noUnit);
    view_FX_Byapass_btn[slot]->setState(effect && effect->qms_is_bypass() ? 1 : 0);
  }

  // 6-9: output, tempo, mute, volume.
  pop_out_btn->wrl_select_menu_item_with_object(QMSTopViewController::qms_menu_key(project->qms_audio_output_hal().get()));
  tl_show_tempo();
  view_Mute_output_btn->setState(project->qms_mute_volume_out() ? 1 : 0);
  // With no volume to report, the slider stays where it is.
  if (const auto volume = controller->qms_volume_output()) slider_volume_out->wrl_setSliderValue(*volume);

  // 10: the meter on the output mixer's input bus 0.
  meter_view_output->qms_set_monitor_busNumber(2, 0);
  // Repeated at every refresh, so a replaced mixer is picked up. The mixer gets a weak pointer and
  // does not keep the meter alive. Without a mixer the meter's earlier registration is left alone.
  if (const auto mixer = QMSTopBarCoordinator::shared().qms_manager_mixer_output()) {
    mixer->qms_register_delegate(std::weak_ptr<QMSAudioMixerNodeProtocol>(meter_view_output));
    meter_view_output->setQms_registered_mixer(mixer);
  }

  // 11: the chord label shows the key again; its colour stays.
  assign_chord_label(tl_fallback_text());
}

// Prepares the instrument and effect menus again before the refresh, because qms_data_to_gui
// selects entries in them and needs the new lists in place.
void QMSNSTopView::qms_audio_components_ready() {
  for (const auto& popup : {pop_Instrument_btn, pop_fx_btn[0], pop_fx_btn[1], pop_fx_btn[2], pop_fx_btn[3]}) {
    if (!popup) continue;
    popup->tl_logic()->qms_prepared_menu();
    popup->setNeedsDisplay();
  }
  qms_data_to_gui();
}

// Metronome state comes from the shell's shared object, not the project, so qms_data_to_gui does
// not cover these two controls.
void QMSNSTopView::tl_metronome_changed() {
  auto& metronome = *QMSShellSeams::shared().metronome;
  if (tl_metronome_btn) tl_metronome_btn->setState(metronome.on() ? 1 : 0);
  if (tl_signature_btn) tl_signature_btn->wrl_select_menu_item_with_object(metronome.beatsPerBar());
}

void QMSNSTopView::tl_session_notes_changed() {
  if (!tl_session_timeline) return;
  TLTimelineNotes::Ptr notes = QMSTopBarCoordinator::shared().qms_recorded_notes();
  // Worked out before the notes are moved into the timeline, since the local pointer is empty
  // afterwards. Null and zero notes both hide the timeline.
  const bool empty = !notes || notes->count() == 0;
  tl_session_timeline->setNotes(std::move(notes));
  tl_session_timeline->setHidden(empty);
  tl_session_timeline->setNeedsDisplay();
}
