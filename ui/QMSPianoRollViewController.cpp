/*
 * Builds the keyboard's key models, turns key presses and releases into MIDI commands, and asks
 * the view to update when the mode or scale changes. Preparation runs once the base class has its
 * document. Presses and releases share one sending path, which uses the injected sink if set and
 * the shared audio manager otherwise.
 */
#include "ui/QMSPianoRollViewController.h"

#include "engine/core/QMSConst.h"
#include "ui/documents/QMSDocumentController.h"
#include "engine/QMSAudioManager.h"
#include "engine/records/QMSScheduleCommands.h"
#include "platform/base/HostClock.h"
#include "theory/QMSKeyInfo.h"
#include "ui/QMSNSPianoRollView.h"
#include "wrenlow/WRLEventCenter.h"

std::shared_ptr<QMSPianoRollViewController> QMSPianoRollViewController::qms_make(QMSDocument* document) {
  auto controller = std::make_shared<QMSPianoRollViewController>();
  controller->initControllerWithDocument(document);
  return controller;
}

void QMSPianoRollViewController::initControllerWithDocument(QMSDocument* document) {
  // Must precede qmi_prepare, which looks up the document controller.
  QMSViewController::initControllerWithDocument(document);
  qmi_prepare();
}

void QMSPianoRollViewController::qmi_prepare() {
  // Done before the early return, so the key models exist even without a document controller.
  qmi_create_keys();
  auto documentController = qms_document_controller();
  if (!documentController) return;
  // The block captures a weak pointer, so the stored listener does not keep the controller alive.
  std::weak_ptr<QMSPianoRollViewController> weak = weak_from_this();
  documentController->qms_notification_center()->wl_listen_event_key_block(
      shared_from_this(), p_changed_mode_scale, [weak](const WRLEvent&) {
        // The view hops to the main thread itself.
        if (auto self = weak.lock())
          if (QMSNSPianoRollView* view = self->qms_piano_roll_view()) view->qms_update_piano_roll_for_mode_scale();
      });
}

void QMSPianoRollViewController::qmi_create_keys() {
  // Clearing first lets a repeated call rebuild the range instead of appending a second one.
  my_keys.clear();
  for (std::uint64_t note = kFirstNote; note <= kLastNote; ++note) my_keys.push_back(std::make_shared<QMSKeyInfo>(note));
}

QMSNSPianoRollView* QMSPianoRollViewController::qms_piano_roll_view() const {
  // Null when there is no view or it is of another type.
  return qobject_cast<QMSNSPianoRollView*>(qms_view());
}

void QMSPianoRollViewController::qms_play(const QMSKeyInfo& key) {
  qmi_send(std::make_shared<MidiNoteOnCommand>(static_cast<std::uint8_t>(key.qms_note()), 127, 0, base::hostTimeNow()));
}

void QMSPianoRollViewController::qms_stop(const QMSKeyInfo& key) {
  qmi_send(std::make_shared<MidiNoteOffCommand>(static_cast<std::uint8_t>(key.qms_note()), 0, 0, base::hostTimeNow()));
}

void QMSPianoRollViewController::qmi_send(MidiCommandPtr command) {
  const MidiCommandList commands{std::move(command)};
  if (my_sink) {
    my_sink(commands, QMS_SOURCE_ON_SCREEN_KEYBOARD);
  } else {
    QMSAudioManager::shared().qms_manager_midi_send_direct_commands_source(commands, QMS_SOURCE_ON_SCREEN_KEYBOARD);
  }
}
