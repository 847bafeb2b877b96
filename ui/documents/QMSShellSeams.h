#pragma once
// The parts of the program that the application shell calls into but that are
// built elsewhere, one small interface each: the audio/MIDI coordinator, the
// account and support services, the recordings window, the status item, the
// touch bar, the metronome and the interface scale. main() hands a set in to
// the delegate at start-up; the delegate checks it once at launch, logging by
// name every part that is missing (and gets its stand-in) or that is still a
// stand-in, so a part that was never hooked up shows in the log instead of
// answering silently. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

class QMSDocumentController;
class QMSProjectServices;
class QWidget;

// What every part says of itself: a stand-in answers false.
class QMSShellSeam {
 public:
  virtual ~QMSShellSeam() = default;
  virtual bool qms_is_built() const { return true; }
};

class QMSAudioCoordinatorSeam : public QMSShellSeam {
 public:
  virtual void InitializeAudioManager_buffer_frame_size(double sampleRate, std::uint32_t bufferFrames) = 0;
  // The document goes away: the coordinator drops its binding and stops.
  virtual void qms_closed_cocument_controller(QMSDocumentController* controller) = 0;
  // The run ends: sound and MIDI stop and the graph is torn down before this
  // returns; nothing is built again.
  virtual void qms_terminate() = 0;
  // What a new project controller rebinds its project against.
  virtual std::shared_ptr<QMSProjectServices> project_services() = 0;
  // Frames of latency of the graph's input and output nodes.
  virtual std::uint32_t input_latency_samples() = 0;
  virtual std::uint32_t output_latency_samples() = 0;
  // The rate the graph runs at (0 without a graph), and the output's
  // under-runs and samples that were not finite (played as 0) since it started.
  virtual double output_sample_rate() = 0;
  virtual std::uint64_t output_underruns() = 0;
  virtual std::uint64_t output_non_finite_samples() = 0;
  // The period of an output device that sets its rate and period itself (a
  // sound server), which the Audio pane then offers alone; 0 otherwise.
  virtual std::uint32_t output_period_set_by_device() = 0;
};

class QMSAccountSeam : public QMSShellSeam {
 public:
  virtual void configure() = 0;
  virtual bool handleOpenURL(const std::string& url) = 0;
  virtual bool needsSignIn() = 0;
  virtual bool isShowing() = 0;
  // `window` may be null: the panel stands on its own.
  virtual void presentSignIn_on(QWidget* window) = 0;
  virtual void presentAccount_on(QWidget* window) = 0;
  virtual void presentAbout() = 0;
  // An update plug-in was loaded and started this run.
  virtual bool updatesPluginRunning() = 0;
};

class QMSSupportSeam : public QMSShellSeam {
 public:
  virtual void showWindow() = 0;
  // The run ends: transfers under way are abandoned, so quitting never waits on the network.
  virtual void qms_terminate() {}
};

class QMSRecordingsSeam : public QMSShellSeam {
 public:
  virtual void tl_show() = 0;
  // Shows the window with the take of this file name selected.
  virtual void tl_show_selecting(const std::string& fileName) = 0;
};

// The status-bar chord display (140 by 20), made before any document opens.
class QMSStatusItemSeam : public QMSShellSeam {
 public:
  virtual void make_status_item() = 0;
  virtual bool has_status_view() const = 0;
  // The chord text the status view shows (the top bar's chord label).
  virtual void assign_string(const std::string& text) = 0;
};

// The touch bar's provider, made once at launch.
class QMSTouchBarSeam : public QMSShellSeam {
 public:
  virtual void proxy_touchbar() = 0;
};

// The metronome; it posts "TLMetronomeDidChange" after on, tempo or beats per
// bar changed.
class QMSMetronomeSeam : public QMSShellSeam {
 public:
  virtual bool on() = 0;
  virtual void setOn(bool on) = 0;
  virtual double bpm() = 0;
  virtual long beatsPerBar() = 0;
  virtual void setBeatsPerBar(long beats) = 0;
  virtual float volume() = 0;
  virtual void setVolume(float volume) = 0;
  // Registers a tap; the tempo it implies, or 0.
  virtual double tl_tap() = 0;
  // The index in the bar of the beat that sounded last and the seconds since
  // it, or -1 while off or before the first click.
  virtual long tl_beat_now(double* seconds) {
    if (seconds) *seconds = 1e9;
    return -1;
  }
};

// Adds the compact-interface menu item.
class QMSInterfaceScaleSeam : public QMSShellSeam {
 public:
  virtual void tl_installMenuItem() = 0;
};

struct QMSShellSeams {
  std::shared_ptr<QMSAudioCoordinatorSeam> audio;
  std::shared_ptr<QMSAccountSeam> account;
  std::shared_ptr<QMSSupportSeam> support;
  std::shared_ptr<QMSRecordingsSeam> recordings;
  std::shared_ptr<QMSStatusItemSeam> status_item;
  std::shared_ptr<QMSTouchBarSeam> touch_bar;
  std::shared_ptr<QMSMetronomeSeam> metronome;
  std::shared_ptr<QMSInterfaceScaleSeam> interface_scale;

  // Every part a stand-in that does nothing harmful and reports itself.
  static QMSShellSeams notBuiltYet();

  // Logs, once per part and by its name, each part that is missing ("not
  // hooked up", level 1) or a stand-in ("not built yet", level 3), and gives
  // each missing part its stand-in. Returns the names of the missing parts.
  std::string qms_check_hookups();

  // The set the delegate was handed, for the parts of the shell that the
  // delegate does not make (documents). Stand-ins until one is installed.
  static const QMSShellSeams& shared();
  static void install(QMSShellSeams seams);
};
