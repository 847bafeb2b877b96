#pragma once
// The preference window of the application: the Audio pane (sample rate,
// buffer size and the latencies of the output) and the Midi pane (velocity,
// transposition, virtual MIDI, clock destinations). Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QMSMidiClockNSTableViewController.h"
#include "wrenlow/ui/WRLPreferenceUI.h"

class QMSLocalization;
class QMSMidiPreferenceView;
class QMSPreference;
class QWidget;
class WRLEventCenter;
class WRLMenuItem;
class WRLNSLabelField;
class WRLNSPopUpBtn;
class WRLPreferenceSingleView;

class QMSPreferencePanes : public WRLPreferenceUI {
 public:
  // Frames of latency of the audio graph's input and output nodes.
  // With the rate the graph runs at (0: no graph), the output's under-runs
  // and its samples that were not finite.
  struct Latency {
    std::uint32_t input = 0;
    std::uint32_t output = 0;
    double sampleRate = 0;
    std::uint64_t underruns = 0;
    std::uint64_t nonFinite = 0;
    // The period of a device that sets its rate and period itself (a sound
    // server): the pane then offers its rate and period alone. 0 otherwise.
    std::uint32_t periodSetByDevice = 0;
  };
  using LatencySource = std::function<Latency()>;

  QMSPreferencePanes(QMSPreference& store, std::shared_ptr<WRLEventCenter> global, const QMSLocalization* localization);
  ~QMSPreferencePanes() override;

  // Where the latencies come from; until the audio graph exists they read 0.
  void setLatencySource(LatencySource source) { latency_ = std::move(source); }
  const LatencySource& latencySource() const { return latency_; }
  // Where the clock-destination table finds the present MIDI destinations;
  // set before the panes are built.
  void setClockDestinations(QMSMidiClockDestinations destinations) { clock_destinations_ = std::move(destinations); }

  std::vector<WRLPreferenceSingleView*> qms_create_views();
  // Fills the three labels on the main queue.
  void qmi_update_latency_labels();
  void qmi_changed_sample_rate(WRLMenuItem* item);
  void qmi_changed_buffer_size(WRLMenuItem* item);

  WRLNSLabelField* latency_label_input = nullptr;
  WRLNSLabelField* latency_label_output = nullptr;
  WRLNSLabelField* latency_label_total = nullptr;
  // The output's health (its under-runs and samples not finite), and a note
  // when the graph runs at another rate than the one chosen, because the
  // device does not take it.
  WRLNSLabelField* output_health_label = nullptr;
  WRLNSLabelField* output_faults_label = nullptr;
  WRLNSLabelField* rate_note_label = nullptr;
  WRLNSPopUpBtn* sample_rate_popup = nullptr;
  WRLNSPopUpBtn* buffer_size_popup = nullptr;
  QMSMidiPreferenceView* midi_view = nullptr;

  // The label text for `samples` at `rate` hertz ("5.80 ms - 256 Samples").
  std::string qmi_latency_text(std::uint32_t samples, double rate) const;

 protected:
  WRLPreferenceToolBar* wrl_toolbar() override;

 private:
  QMSPreference& preference();
  std::string text(const std::string& english) const;
  WRLPreferenceSingleView* qmi_audio_pane();
  WRLPreferenceSingleView* qmi_midi_pane();
  WRLNSPopUpBtn* qmi_popup(QWidget* box, int y, const std::vector<int>& values, double current,
                           void (QMSPreferencePanes::*changed)(WRLMenuItem*));
  void qmi_fill_popup(WRLNSPopUpBtn* popup, const std::vector<int>& values, double current,
                      void (QMSPreferencePanes::*changed)(WRLMenuItem*));
  // The pop-ups offer the device's own rate and period alone while it sets
  // them, and every choice otherwise.
  void qmi_fill_format_popups(double deviceRate, std::uint32_t devicePeriod);
  void qmi_fill_latency_labels();

  std::shared_ptr<WRLEventCenter> global_;
  const QMSLocalization* localization_;
  LatencySource latency_;
  // The device format the pop-ups offer alone (0: they offer every choice).
  std::pair<double, std::uint32_t> offered_format_{0, 0};
  QMSMidiClockDestinations clock_destinations_ = QMSMidiClockDestinations::qms_toolkit();
  // The identity the global center holds weakly; callbacks check it.
  std::shared_ptr<int> listener_ = std::make_shared<int>(0);
};
