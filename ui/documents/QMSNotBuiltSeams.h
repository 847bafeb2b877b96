/*
 * Gives each shell interface a subclass whose qms_is_built() answers false, which is what
 * qms_check_hookups() reads to log it as not built. The classes hold no state: actions and setters
 * have empty bodies and queries return constants, so the order of calls does not matter and a
 * value that was set is not read back. QMSShellSeams::notBuiltYet() and qms_check_hookups() create
 * them, and callers reach them through the interface pointers, which lets code such as the beat
 * lights dereference a part without a null test.
 */
#pragma once
// The stand-ins for parts of the program that are not built yet: each does
// nothing harmful (latencies read 0, nobody is signed in, the metronome stays
// off, a project sees no devices) and says of itself that it is not built.

#include "ui/documents/QMSShellSeams.h"

class QMSNotBuiltAudioCoordinator : public QMSAudioCoordinatorSeam {
 public:
  bool qms_is_built() const override { return false; }
  void InitializeAudioManager_buffer_frame_size(double, std::uint32_t) override {}
  void qms_closed_cocument_controller(QMSDocumentController*) override {}
  void qms_terminate() override {}
  // Makes a new QMSNoAudioServices on each call, so two callers do not share one; the body is in
  // QMSShellSeams.cpp.
  std::shared_ptr<QMSProjectServices> project_services() override;
  std::uint32_t input_latency_samples() override { return 0; }
  std::uint32_t output_latency_samples() override { return 0; }
  // Same answer as a coordinator without a graph; test for 0 before dividing by it.
  double output_sample_rate() override { return 0; }
  std::uint64_t output_underruns() override { return 0; }
  std::uint32_t output_period_set_by_device() override { return 0; }
  std::uint64_t output_non_finite_samples() override { return 0; }
};

class QMSNotBuiltAccount : public QMSAccountSeam {
 public:
  bool qms_is_built() const override { return false; }
  void configure() override {}
  bool handleOpenURL(const std::string&) override { return false; }
  // Stays true even after presentSignIn_on(), which shows nothing, so a caller must not loop until
  // it turns false.
  bool needsSignIn() override { return true; }
  bool isShowing() override { return false; }
  void presentSignIn_on(QWidget*) override {}
  void presentAccount_on(QWidget*) override {}
  void presentAbout() override {}
  bool updatesPluginRunning() override { return false; }
};

class QMSNotBuiltSupport : public QMSSupportSeam {
 public:
  bool qms_is_built() const override { return false; }
  void showWindow() override {}
};

class QMSNotBuiltRecordings : public QMSRecordingsSeam {
 public:
  bool qms_is_built() const override { return false; }
  void tl_show() override {}
  void tl_show_selecting(const std::string&) override {}
};

class QMSNotBuiltStatusItem : public QMSStatusItemSeam {
 public:
  bool qms_is_built() const override { return false; }
  void make_status_item() override {}
  bool has_status_view() const override { return false; }
  void assign_string(const std::string&) override {}
};

class QMSNotBuiltTouchBar : public QMSTouchBarSeam {
 public:
  bool qms_is_built() const override { return false; }
  void proxy_touchbar() override {}
};

class QMSNotBuiltMetronome : public QMSMetronomeSeam {
 public:
  bool qms_is_built() const override { return false; }
  // Fixed at false whatever setOn() is given, so the beat lights never start their timer.
  bool on() override { return false; }
  void setOn(bool) override {}
  // A usable tempo rather than 0: dividing 60 by it gives 0.5 s a beat.
  double bpm() override { return 120; }
  long beatsPerBar() override { return 4; }
  void setBeatsPerBar(long) override {}
  float volume() override { return 0.7f; }
  void setVolume(float) override {}
  double tl_tap() override { return 0; }
};

class QMSNotBuiltInterfaceScale : public QMSInterfaceScaleSeam {
 public:
  bool qms_is_built() const override { return false; }
  void tl_installMenuItem() override {}
};
