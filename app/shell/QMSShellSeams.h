#pragma once
// The calls the application shell makes into parts of the program that are
// built elsewhere: the audio/MIDI coordinator, the account and support bridges,
// the interface scale, the recordings window, the status item and the
// metronome. Each is a replaceable function with a harmless default (nothing
// happens, latencies read 0, nobody is signed in); the part that implements it
// assigns it at start-up. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QMSDocumentController;
class QMSProjectServices;
class QWidget;

struct QMSShellSeams {
  static QMSShellSeams& shared();

  // Audio/MIDI coordinator.
  std::function<void(double sampleRate, std::uint32_t bufferFrames)> InitializeAudioManager_buffer_frame_size;
  std::function<void(QMSDocumentController* controller)> qms_closed_cocument_controller;
  std::function<std::shared_ptr<QMSProjectServices>()> project_services;
  // Frames of latency of the graph's input and output nodes.
  std::function<std::uint32_t()> input_latency_samples;
  std::function<std::uint32_t()> output_latency_samples;

  // Account and support bridges.
  std::function<void()> TLAccountBridge_configure;
  std::function<bool(const std::string& url)> TLAccountBridge_handleOpenURL;
  std::function<bool()> TLAccountBridge_needsSignIn;
  std::function<bool()> TLAccountBridge_isShowing;
  std::function<void(QWidget* window)> TLAccountBridge_presentSignIn_on;
  std::function<void(QWidget* window)> TLAccountBridge_presentAccount_on;
  std::function<void()> TLAccountBridge_presentAbout;
  std::function<void()> AmbrelSupportBridge_showWindow;

  // Interface scale: adds the compact-interface menu item.
  std::function<void()> TLNVGUIScale_tl_installMenuItem;
  // Recordings window.
  std::function<void()> TLRecordingsWindowController_tl_show;
  // Status-bar chord display (140 by 20), made before any document opens.
  std::function<void()> make_status_item;
  // Metronome.
  std::function<bool()> TLMetronome_on;
  std::function<void(bool on)> TLMetronome_setOn;

 private:
  QMSShellSeams();
};
