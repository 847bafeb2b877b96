#pragma once
// The on-screen keyboard's controller, one per document: owns the 92 key
// models (notes 24 to 115), sends the notes the mouse plays (velocity 127,
// channel 0, source kind 1) and re-marks the keys when the project's key
// changes. Made by the document controller, held by std::shared_ptr. Main
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/midikit/MidiCommand.h"
#include "ui/QMSViewController.h"

class QMSKeyInfo;
class QMSNSPianoRollView;

class QMSPianoRollViewController : public QMSViewController,
                                   public std::enable_shared_from_this<QMSPianoRollViewController> {
 public:
  static constexpr std::uint64_t kFirstNote = 24, kLastNote = 115;

  // Made and prepared for the document (a factory for the document controller).
  static std::shared_ptr<QMSPianoRollViewController> qms_make(QMSDocument* document);

  // The base's initialiser, then qmi_prepare. The controller must already be
  // held by a std::shared_ptr.
  void initControllerWithDocument(QMSDocument* document);
  void qmi_prepare();
  void qmi_create_keys();

  const std::vector<std::shared_ptr<QMSKeyInfo>>& qms_piano_keys() const { return my_keys; }
  QMSNSPianoRollView* qms_piano_roll_view() const;

  void qms_play(const QMSKeyInfo& key);
  void qms_stop(const QMSKeyInfo& key);

  // Where played notes go: the coordinator's input of the two keyboards, given
  // the batch and its source kind (the shared QMSAudioManager unless set).
  // Tests record instead.
  using CommandSink = std::function<void(const MidiCommandList& commands, std::int64_t kind)>;
  void setQms_command_sink(CommandSink sink) { my_sink = std::move(sink); }

 private:
  void qmi_send(MidiCommandPtr command);
  std::vector<std::shared_ptr<QMSKeyInfo>> my_keys;
  CommandSink my_sink;
};
