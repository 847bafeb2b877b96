/*
 * Gives senders and listeners one shared spelling for names that are matched as text. A key
 * misspelt in code fails to compile, whereas a misspelt literal would simply never match. The
 * inline constants can be included from many source files and still have one definition each.
 * QMSConst adds the one run-time step, setting the level of the shared log at start-up.
 */
#pragma once
// The program's constants: its name and the event keys. An event key's text
// equals its name.

#include "wrenlow/WRLLog.h"

// Also a folder name: QMSLogic creates it in both the data and the music folder, so a new value
// makes the program look in new, empty folders for its preferences and logs.
inline constexpr char kQMSApplicationName[] = "Tolvane";
// QMSLogic asks for the global event center by this name at start-up.
inline constexpr char kQMSGlobalCenterName[] = "zezev";
inline constexpr char kQMSDocumentCenterName[] = "tolvane_doc";

// Text and identifier must be changed together to keep the rule that they are equal.
inline constexpr char p_doc_initialized[] = "p_doc_initialized";
inline constexpr char p_doc_become_main[] = "p_doc_become_main";
inline constexpr char p_changed_mode_scale[] = "p_changed_mode_scale";
inline constexpr char p_changed_input_configuration[] = "p_changed_input_configuration";
inline constexpr char p_audio_engine_initialized[] = "p_audio_engine_initialized";
inline constexpr char p_added_midi_devices[] = "p_added_midi_devices";
inline constexpr char p_removed_midi_devices[] = "p_removed_midi_devices";
inline constexpr char p_changed_midi_devices[] = "p_changed_midi_devices";
inline constexpr char p_changed_midi_input_configuration[] = "p_changed_midi_input_configuration";
inline constexpr char p_midi_scheduled_input_command[] = "p_midi_scheduled_input_command";
inline constexpr char p_midi_scheduled_output_command[] = "p_midi_scheduled_output_command";
inline constexpr char p_midi_scheduled_all_note_off[] = "p_midi_scheduled_all_note_off";
inline constexpr char p_changed_qwerty_octave[] = "p_changed_qwerty_octave";
inline constexpr char p_audio_unit_window_become_key[] = "p_audio_unit_window_become_key";
inline constexpr char p_audio_unit_window_resign_key[] = "p_audio_unit_window_resign_key";
inline constexpr char p_changed_audio_devices[] = "p_changed_audio_devices";
inline constexpr char p_changed_audio_instrument[] = "p_changed_audio_instrument";
inline constexpr char p_changed_audio_effects[] = "p_changed_audio_effects";
inline constexpr char p_changed_audio_input_configuration[] = "p_changed_audio_input_configuration";
inline constexpr char p_changed_audio_output_configuration[] = "p_changed_audio_output_configuration";
inline constexpr char p_changed_audio_volume[] = "p_changed_audio_volume";
inline constexpr char p_changed_tempo_bpm[] = "p_changed_tempo_bpm";
// A system notification, not an event-center key.
inline constexpr char p_flush_touchbar[] = "p_flush_touchbar";

// Value keys of "p_changed_audio_devices".
inline constexpr char k_audio_device_removed[] = "k_audio_device_removed";
inline constexpr char k_audio_device_added[] = "k_audio_device_added";

// Holds no data; its method changes the shared log. QMSLogic runs it before reading
// TOLVANE_LOG_LEVEL, because the other order would overwrite the requested level with 3.
class QMSConst {
 public:
  // The shared log keeps levels 1 to 3 from here on.
  void InitializeConst() { WRLLog::shared().setLoglevel(3); }
};
