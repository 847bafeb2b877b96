// Key to sound through a desktop's sound server: the real application on a
// user-space PipeWire of its own (a timer-driven null sink at 48000 Hz), its
// output once on ALSA "default" (pipewire-alsa) and once on "JACK" (PipeWire's
// libjack, as pw-jack gives it), chosen in the top bar as a user chooses it.
// At each forced quantum (64, 128, 256) the A key is struck through XTest, 3
// rounds of 12 notes, and each note's time from the key event to its first
// sound at the sink is read on the graph's clock by a JACK client on the
// sink's monitor. Prints the medians per output and quantum and the JACK/ALSA
// ratio. Run by hand from the optimised build: bench/key_to_sound_bench
// (it runs itself again under PipeWire's libjack).

#include <jack/jack.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/JackListener.h"
#include "tests/support/TestFolders.h"
#include "tests/support/UserPipeWire.h"
#include "tests/support/WaitFor.h"
#include "tests/support/XDesktop.h"

// Last: Xlib's macros break the headers above.
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using testsupport::JackListener;

constexpr int kQuanta[] = {64, 128, 256};
constexpr int kRounds = 3;
constexpr int kNotesPerRound = 12;
constexpr double kSinkRate = 48000;
// A sound is a sample above -60 dBFS after 100 ms of quiet; the sink holds
// digital zeros between notes.
constexpr float kThreshold = 1e-3f;
constexpr std::uint32_t kOnsetQuiet = 4800;

std::uint64_t monotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string loadAverage() {
  std::string load = testsupport::readTextFile("/proc/loadavg");
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

struct Session {
  std::vector<std::vector<double>> rounds;  // milliseconds, per round
  std::uint32_t quantum = 0;                // the graph's buffer size while it played
  std::string failure;
};

// One launch of the application on `output` ("ALSA" or "JACK") at the forced quantum.
Session play(const testsupport::XServer& x, bool jack, const std::string& log, std::mt19937& random) {
  Session session;
  const pid_t app = testsupport::startApplication(
      TOLVANE_BINARY, x.name(), log,
      {{"LD_LIBRARY_PATH", jack ? testsupport::kPipeWireJackLibraries : ""}});
  struct End {
    pid_t pid;
    ~End() { testsupport::endProcess(pid); }
  } end{app};
  std::optional<testsupport::Frame> frame = testsupport::awaitDocumentWindow(x.display(), 60s, &session.failure);
  if (!frame) return session;
  if (!testsupport::waitFor(
          [&] { return testsupport::readTextFile(log).find(", running\n") != std::string::npos; }, 60s, 20ms)) {
    session.failure = "the graph never started";
    return session;
  }
  const testsupport::DocumentWindow window(x.display(), *frame);

  JackListener listener(1, kThreshold, kOnsetQuiet);
  if (!listener.ok()) {
    session.failure = "no JACK client opened on the server";
    return session;
  }
  const char** monitors = jack_get_ports(listener.client(), "monitor_FL$", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  if (!monitors || !monitors[0]) {
    session.failure = "the sink has no monitor port";
    return session;
  }
  listener.connect(monitors[0], 0);
  jack_free(monitors);

  if (jack) {
    // The last device of the Audio Out menu is the server; its first pair of channels.
    window.chooseInAudioOut({XK_Up, XK_Right, XK_Return});
    const bool playsOnJack = testsupport::waitFor(
        [&] {
          jack_port_t* port = jack_port_by_name(listener.client(), "Tolvane:out_1");
          return port && jack_port_connected(port) > 0;
        },
        20s, 20ms);
    if (!playsOnJack) {
      session.failure = "choosing JACK in Audio Out did not connect the application's ports";
      return session;
    }
  } else if (jack_port_by_name(listener.client(), "Tolvane:out_1")) {
    session.failure = "the application plays on JACK, not on ALSA";
    return session;
  }
  // The output settles: its first seconds build the instrument and open the device.
  std::this_thread::sleep_for(2s);
  session.quantum = jack_get_buffer_size(listener.client());

  std::uniform_int_distribution<int> phase(0, 20'000);
  for (int r = 0; r < kRounds; ++r) {
    std::vector<double> round;
    for (int n = 0; n < kNotesPerRound; ++n) {
      // Quiet at the sink before each note, then a random moment in the cycle.
      if (!testsupport::waitFor([&] { return listener.quietFrames() >= kOnsetQuiet * 2; }, 20s, 5ms)) {
        session.failure = "the sink never fell quiet";
        return session;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
      const std::size_t heard = listener.sounds().size();
      if (heard >= JackListener::kMaxSounds) break;
      const std::uint64_t struck = monotonicNow();
      window.key(XK_a, true);
      const bool sounded = testsupport::waitFor([&] { return listener.sounds().size() > heard; }, 10s);
      std::this_thread::sleep_for(150ms);
      window.key(XK_a, false);
      if (!sounded) {
        session.failure = "a note made no sound at the sink";
        return session;
      }
      round.push_back((double(listener.sounds()[heard].hostTime) - double(struck)) / 1e6);
    }
    session.rounds.push_back(round);
  }
  return session;
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmark's own JACK client must reach PipeWire, as the application's does.
  const char* libraries = std::getenv("LD_LIBRARY_PATH");
  if (!libraries || std::string(libraries) != testsupport::kPipeWireJackLibraries) {
    if (!testsupport::pipeWireJackInstalled()) {
      std::fprintf(stderr, "pipewire-jack is not installed (%s/libjack.so.0)\n", testsupport::kPipeWireJackLibraries);
      return 1;
    }
    setenv("LD_LIBRARY_PATH", testsupport::kPipeWireJackLibraries, 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  (void)argc;
  if (!testsupport::makeHermeticRoot()) return 1;
  const std::string root = testsupport::testRoot();
  struct RemoveRoot {
    std::string root;
    ~RemoveRoot() {
      std::error_code ec;
      if (!std::getenv("TOLVANE_KEEP_TEST_FOLDERS")) std::filesystem::remove_all(root, ec);
    }
  } removeRoot{root};

  testsupport::XServer x;
  if (!x.display()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  testsupport::UserPipeWire server(root + "/server");
  if (!server.failure().empty()) {
    std::fprintf(stderr, "%s\n", server.failure().c_str());
    return 1;
  }
  std::printf("load average at the start: %s\n", loadAverage().c_str());
  std::fflush(stdout);
  std::mt19937 random(2026);
  struct Row {
    int quantum;
    double alsa, jack;
  };
  std::vector<Row> rows;
  int launches = 0;
  for (int quantum : kQuanta) {
    if (!server.forceQuantum(quantum)) {
      std::fprintf(stderr, "pw-metadata failed\n");
      return 1;
    }
    Row row{quantum, 0, 0};
    for (bool jack : {false, true}) {
      const std::string log = root + "/home/tolvane-" + std::to_string(launches++) + ".log";
      const Session s = play(x, jack, log, random);
      // Ended by SIGTERM, the run autosaved the document whose output was
      // chosen; the next launch would offer it back before the window.
      std::filesystem::remove_all(std::string(std::getenv("XDG_DATA_HOME")) + "/Tolvane/Autosave");
      const char* output = jack ? "JACK" : "ALSA";
      if (!s.failure.empty()) {
        std::fprintf(stderr, "%s at quantum %d: %s (log %s)\n", output, quantum, s.failure.c_str(), log.c_str());
        return 1;
      }
      std::vector<double> all;
      std::printf("quantum %3d (graph at %u)  %s  rounds:", quantum, s.quantum, output);
      for (const auto& round : s.rounds) {
        std::printf(" %6.2f", median(round));
        all.insert(all.end(), round.begin(), round.end());
      }
      const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
      std::printf("  median %6.2f ms (min %.2f, max %.2f, %zu notes)\n", median(all), *lo, *hi, all.size());
      std::fflush(stdout);
      (jack ? row.jack : row.alsa) = median(all);
    }
    rows.push_back(row);
  }
  server.forceQuantum(0);
  std::printf("\nkey to sound at the sink, median of %d notes (ms)\n", kRounds * kNotesPerRound);
  std::printf("quantum  ALSA \"default\"    JACK   JACK/ALSA\n");
  for (const Row& r : rows)
    std::printf("%5d (%.2f ms)  %7.2f  %7.2f   %5.2f\n", r.quantum, r.quantum / kSinkRate * 1e3, r.alsa, r.jack,
                r.jack / r.alsa);
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  return 0;
}
