#pragma once
// The shell's metronome: the run's shared TLMetronome (the menu's toggle and
// its check mark; the top bar's tempo tap, signature and click volume). Main thread.

#include "ui/documents/QMSShellSeams.h"
#include "engine/TLMetronome.h"

class TLMetronomeShellSeam : public QMSMetronomeSeam {
 public:
  bool on() override { return TLMetronome::shared().on(); }
  void setOn(bool on) override { TLMetronome::shared().setOn(on); }
  double bpm() override { return TLMetronome::shared().bpm(); }
  long beatsPerBar() override { return static_cast<long>(TLMetronome::shared().beatsPerBar()); }
  void setBeatsPerBar(long beats) override { TLMetronome::shared().setBeatsPerBar(beats); }
  float volume() override { return TLMetronome::shared().volume(); }
  void setVolume(float volume) override { TLMetronome::shared().setVolume(volume); }
  double tl_tap() override { return TLMetronome::shared().tl_tap(); }
  long tl_beat_now(double* seconds) override { return static_cast<long>(TLMetronome::shared().tl_beat_now(seconds)); }
};
