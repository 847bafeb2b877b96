/*
 * Runs a private session bus, pipewire and wireplumber as child processes and drives them with
 * PipeWire's command-line tools. The constructor writes the configuration and sets the environment
 * before it starts anything, then brings up the bus and after it the servers; a step that times
 * out leaves its reason in failure_. HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR must be set
 * beforehand. Readiness is judged by socket files that appear in the runtime folder.
 */
#include "tests/support/UserPipeWire.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/AlsaFileSink.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

std::string runtimeDir() { return std::getenv("XDG_RUNTIME_DIR"); }

}  // namespace

bool pipeWireJackInstalled() {
  return std::filesystem::exists(std::string(kPipeWireJackLibraries) + "/libjack.so.0");
}

UserPipeWire::UserPipeWire(std::string folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  const std::string home = std::getenv("HOME");
  // The servers' own search paths, not a test's empty ones.
  setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
  setenv("XDG_CONFIG_DIRS", "/etc/xdg", 1);
  // The same address is handed to dbus-daemon below, so the bus listens where its clients look for
  // it.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtimeDir() + "/bus").c_str(), 1);
  writeTextFile(home + "/.asoundrc",
                "</usr/share/alsa/alsa.conf.d/50-pipewire.conf>\n"
                "</usr/share/alsa/alsa.conf.d/99-pipewire-default.conf>\n");
  const std::string conf = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pipewire/pipewire.conf.d";
  std::filesystem::create_directories(conf);
  writeTextFile(conf + "/10-null-sink.conf",
                "context.properties = { default.clock.rate = 48000 default.clock.quantum = 1024\n"
                "  default.clock.min-quantum = 32 default.clock.max-quantum = 2048 log.level = 2 }\n"
                "context.objects = [ { factory = adapter args = { factory.name = support.null-audio-sink\n"
                "  node.name = \"null-sink\" node.description = \"Null Sink\" media.class = \"Audio/Sink\"\n"
                "  audio.position = [ FL FR ] audio.rate = 48000 node.driver = true priority.driver = 2000\n"
                "  priority.session = 2000 monitor.channel-volumes = true object.linger = true } } ]\n");
  // With --nofork the daemon stays in the process started here, so bus_ is the one the destructor
  // has to end.
  bus_ = startProcess({"dbus-daemon", "--session", "--address=" + std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
                       "--nofork", "--nopidfile"},
                      folder_ + "/dbus.log");
  if (!waitFor([&] { return std::filesystem::exists(runtimeDir() + "/bus"); }, 10s))
    failure_ = "the session bus did not start";
  else if (!start())
    failure_ = "pipewire did not start";
}

UserPipeWire::~UserPipeWire() {
  // Clients end before what they are connected to: the recorder, then the session manager and
  // server, and the bus last.
  stopRecording();
  stop();
  endProcess(bus_);
}

bool UserPipeWire::start() {
  server_ = startProcess({"pipewire"}, folder_ + "/pipewire.log");
  // On a timeout session_ stays -1 while server_ is kept, so stop() still ends the server.
  if (!waitFor([&] { return std::filesystem::exists(runtimeDir() + "/pipewire-0"); }, 10s)) return false;
  session_ = startProcess({"wireplumber"}, folder_ + "/wireplumber.log");
  return true;
}

void UserPipeWire::stop() {
  endProcess(session_);
  endProcess(server_);
  // Forgetting the ids lets stop() run again, as it does when the destructor follows an explicit
  // stop().
  session_ = server_ = -1;
  // start() takes this socket file as the sign that the server is up; one left behind would make a
  // restart look ready at once.
  std::filesystem::remove(runtimeDir() + "/pipewire-0");
}

bool UserPipeWire::forceQuantum(int frames) {
  const pid_t pid = startProcess({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(frames)},
                                 folder_ + "/pw-metadata.log");
  int status = 0;
  waitpid(pid, &status, 0);
  // A pw-metadata ended by a signal counts as a failure too, not just a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool UserPipeWire::record(const std::string& wav) {
  stopRecording();
  // The wait below reads this file, so samples from an earlier recording would end it too early.
  std::filesystem::remove(wav);
  // Captures what the sink plays rather than a microphone. The wait then asks for more than 9600
  // samples: 4800 for each of two channels, at 48000 a second.
  recorder_ = startProcess(
      {"pw-record", "--target", "null-sink", "-P", "{ stream.capture.sink=true }", "--format", "f32", wav},
      folder_ + "/pw-record.log");
  // A tenth of a second at the sink's rate.
  return waitFor([&] { return readWav(wav).samples.size() > 2 * 4800; }, 60s, 20ms);
}

void UserPipeWire::stopRecording() {
  endProcess(recorder_);
  recorder_ = -1;
}

std::string UserPipeWire::links() const {
  const std::string listed = folder_ + "/pw-link.txt";
  std::filesystem::remove(listed);
  const pid_t pid = startProcess({"pw-link", "--links"}, listed);
  int status = 0;
  // Reading after pw-link has exited gives the whole list, not one cut off halfway.
  waitpid(pid, &status, 0);
  return readTextFile(listed);
}

std::string UserPipeWire::serverLog() const { return readTextFile(folder_ + "/pipewire.log"); }

}  // namespace testsupport
