#pragma once
// The interface's parts of the shell: the recordings window and the touch bar
// model behind the shell's seams. Main thread only.

#include <memory>

#include "ui/documents/QMSShellSeams.h"
#include "ui/QMSTouchBar.h"
#include "ui/TLRecordingsWindowController.h"

class TLRecordingsShellSeam final : public QMSRecordingsSeam {
 public:
  void tl_show() override { TLRecordingsWindowController::shared().tl_show(); }
  void tl_show_selecting(const std::string& name) override {
    TLRecordingsWindowController::shared().tl_show_selecting(name);
  }
};

// Made once at launch; each rebuild stands for the bar the desktop would ask for again.
class QMSTouchBarShellSeam final : public QMSTouchBarSeam {
 public:
  void proxy_touchbar() override {
    if (!my_bar) my_bar = std::make_unique<QMSTouchBar>(QMSTouchBarServices::program(), [this] { ++my_rebuilds; });
  }
  QMSTouchBar* bar() const { return my_bar.get(); }
  int rebuilds() const { return my_rebuilds; }

 private:
  std::unique_ptr<QMSTouchBar> my_bar;
  int my_rebuilds = 0;
};
