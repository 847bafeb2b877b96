#pragma once
// The content of the Midi pane: fixed note velocity, octave transposition,
// the virtual MIDI input and the table of MIDI clock destinations. Each
// control stores its preference as it changes. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "app/QMSMidiClockNSTableViewController.h"
#include "wrenlow/ui/WRLView.h"

class QButtonGroup;
class QCheckBox;
class QMSMidiClockView;
class QSlider;
class WRLNSLabelField;

class QMSMidiPreferenceView : public WRLView {
  Q_OBJECT
 public:
  // The English text of a label, looked up.
  using TextLookup = std::function<std::string(const std::string& english)>;

  QMSMidiPreferenceView(QMSMidiPaneContext context, TextLookup text, QWidget* parent = nullptr);

  // Stores the slider's value under "PREF_NOTE_VELOCITY".
  void velocity_slider();
  // Stores the selected segment minus 2 under "PREF_NOTE_TRANSPOSE".
  void transpose_segmentClicked();

  QSlider* velocity = nullptr;
  // The slider's value beside it, "As Played" at 0.
  WRLNSLabelField* velocity_value = nullptr;
  // Five checkable buttons, "-2" to "+2", one selected at most.
  QButtonGroup* transpose = nullptr;
  QCheckBox* virtual_midi = nullptr;
  QMSMidiClockView* clock_view = nullptr;

 protected:
  void wrl_prepare_view_internal() override;

 private:
  WRLPreference& store() const { return *context_.store; }
  void qmi_show_velocity();

  QMSMidiPaneContext context_;
  TextLookup text_;
};
