#pragma once
// A user-space PipeWire of the caller's own, the way desktops run it: a
// session bus, pipewire and wireplumber in the caller's HOME and
// XDG_RUNTIME_DIR, with a timer-driven null sink ("null-sink") at 48000 Hz as
// the graph's driver. The caller's ALSA "default" goes to it (through its
// HOME's .asoundrc); the machine's ALSA configuration is left alone. JACK
// clients reach it through PipeWire's libjack (kPipeWireJackLibraries).

#include <sys/types.h>

#include <string>

namespace testsupport {

// The folder of PipeWire's libjack (pipewire-jack), which pw-jack puts first
// on LD_LIBRARY_PATH.
inline constexpr const char* kPipeWireJackLibraries = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";
// Whether pipewire-jack's library is installed.
bool pipeWireJackInstalled();

class UserPipeWire {
 public:
  // Writes the configuration and starts the bus and the server, logging into
  // `folder`. Sets the process's DBUS_SESSION_BUS_ADDRESS and XDG_*_DIRS for
  // the servers and their clients.
  explicit UserPipeWire(std::string folder);
  ~UserPipeWire();
  UserPipeWire(const UserPipeWire&) = delete;
  UserPipeWire& operator=(const UserPipeWire&) = delete;

  // Empty once the bus and the server run, else what failed.
  const std::string& failure() const { return failure_; }

  // pipewire and wireplumber (again, after stop()); false when pipewire
  // did not start.
  bool start();
  void stop();
  // Forces the graph's quantum (0 gives it back to the clients); false when
  // pw-metadata failed.
  bool forceQuantum(int frames);
  // Records what reaches the sink into `wav` (32-bit float) from now on, in
  // place of an earlier recording; false when nothing was recorded.
  bool record(const std::string& wav);
  void stopRecording();
  // The server's links, as `pw-link --links` lists them ("a:out\n  |-> b:in\n").
  std::string links() const;
  std::string serverLog() const;

 private:
  const std::string folder_;
  std::string failure_;
  pid_t bus_ = -1, server_ = -1, session_ = -1, recorder_ = -1;
};

}  // namespace testsupport
