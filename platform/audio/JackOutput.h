#pragma once
// An output to a JACK server. The graph renders inside the server's process
// callback, into a buffer made when the output starts and handed to the ports
// (no ring, no thread of our own between them). The rate and the period are
// the server's: the asked-for rate must be the server's (nothing converts),
// the asked-for period is ignored. The play-out time of each cycle comes from
// the cycle times the server reports plus the latency of the ports we feed;
// the server's xruns count as under-runs.
//
// The ports connect to the system playback ports the first time an output of
// this run starts; later starts connect them as the user left them. A server
// that shuts down is a lost device: the failure handler hears -ENODEV. A new
// buffer size or rate of the server reaches the failure handler as
// kFormatChanged, while rendering goes on at the new size. Setting the JACK
// device answers -ENODEV while no server runs.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioServices.h"

namespace audio {

class JackOutput final : public AudioOutput {
 public:
  // The longest period rendered; a server cycle beyond it plays silence.
  static constexpr std::uint32_t kMaxFrames = 8192;

  JackOutput();
  ~JackOutput() override;

  int setDevice(DeviceId device) override;
  DeviceId device() const override;
  int capabilities(DeviceCapabilities* out) override;
  void setSampleRate(double rate) override;
  void setPeriodFrames(std::uint32_t frames) override;
  int start(RenderCallback render, FailureHandler onFailure) override;
  void stop() override;
  bool isRunning() const override;
  OutputFormat format() const override;
  OutputLatency latency() const override;
  SampleFaults sampleFaults() const override;
  std::uint64_t underruns() const override;

  // Forgets how the user left the ports connected, as at launch (tests).
  static void forgetConnections();

  // Render thread (the server's process callback), and the server's
  // notification thread: no lock, no allocation, no log. Public for the
  // library's C callbacks only.
  struct Client;

 private:
  // The watcher: hands the lost server and format changes to the failure
  // handler off the server's threads, and keeps the latency current.
  void watch(FailureHandler onFailure);
  void rememberConnections();
  void connectPorts();

  mutable std::mutex mutex_;
  double sampleRate_ = 48000;
  std::unique_ptr<Client> client_;
  std::thread watcher_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::uint64_t underrunsBefore_ = 0;
  SampleFaults faultsBefore_;
};

}  // namespace audio
