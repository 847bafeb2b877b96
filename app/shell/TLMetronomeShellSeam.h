#pragma once
// The shell's metronome: the run's shared TLMetronome (the menu's toggle and
// its check mark). Main thread.

#include "app/shell/QMSShellSeams.h"
#include "engine/TLMetronome.h"

class TLMetronomeShellSeam : public QMSMetronomeSeam {
 public:
  bool on() override { return TLMetronome::shared().on(); }
  void setOn(bool on) override { TLMetronome::shared().setOn(on); }
};
