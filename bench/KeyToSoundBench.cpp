// Key to sound through a desktop's sound server: the real application on a
// user-space PipeWire of its own (a timer-driven null sink at 48000 Hz), its
// output once on ALSA "default" (pipewire-alsa) and once on "JACK" (PipeWire's
// libjack, as pw-jack gives it), chosen in the top bar as a user chooses it.
// At each forced quantum (64, 128, 256) the A key is struck through XTest, 3
// rounds of 12 notes, and each note's time from the key event to its first
// sound at the sink is read on the graph's clock by a JACK client on the
// sink's monitor. Prints the medians per output and quantum, the JACK/ALSA
// ratio, and the server's floor: the same listener hearing a JACK client of
// the benchmark's own that clicks in the cycle after it is asked. Run by hand from the optimised build: bench/key_to_sound_bench
// (it runs itself again under PipeWire's libjack).

#include <errno.h>
#include <jack/jack.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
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

// "min / lower quartile / upper quartile / max" of `v`: a server's floor
// spreads over one quantum (the moment of the strike in the cycle).
std::string spread(std::vector<double> v) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f / %.2f", v.front(), v[v.size() / 4], v[v.size() * 3 / 4],
                v.back());
  return text;
}

std::string loadAverage() {
  std::string load = testsupport::readTextFile("/proc/loadavg");
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// The floor the server sets: a JACK client of the benchmark's own that
// starts a click at the first frame of the cycle after it is asked, heard by
// the same listener. What the application adds to it is its own.
class Clicker {
 public:
  Clicker() {
    client_ = jack_client_open("clicker", JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, process, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
      return;
    }
    const char** sink = jack_get_ports(client_, "playback_FL$", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    const int linked = sink && sink[0] ? jack_connect(client_, jack_port_name(port_), sink[0]) : EINVAL;
    if (sink) {
      if (linked != 0 && linked != EEXIST) std::fprintf(stderr, "clicker: %s (%d)\n", sink[0], linked);
      jack_free(sink);
    }
    if (linked != 0 && linked != EEXIST) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~Clicker() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  void click() { asked_.store(true); }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Clicker*>(arg);
    auto* out = static_cast<float*>(jack_port_get_buffer(self->port_, frames));
    const bool now = self->asked_.exchange(false);
    for (jack_nframes_t f = 0; f < frames; ++f) out[f] = now && f < 32 ? 0.5f : 0.0f;
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<bool> asked_{false};
};

// Connects the listener to the sink's monitor; false when the sink has none.
bool listenToTheSink(JackListener& listener) {
  const char** monitors = jack_get_ports(listener.client(), "monitor_FL$", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  if (!monitors || !monitors[0]) return false;
  listener.connect(monitors[0], 0);
  jack_free(monitors);
  return true;
}

// Strikes `notes` times (`strike` true, then false after 150 ms) when the sink
// is quiet, at random moments of the cycle; the times from each strike to its
// sound (ms), or the failure.
std::vector<double> strikeAndHear(JackListener& listener, int notes, const std::function<void(bool)>& strike,
                                  std::mt19937& random, std::string* failure) {
  std::uniform_int_distribution<int> phase(0, 20'000);
  std::vector<double> heard;
  for (int n = 0; n < notes; ++n) {
    // Quiet at the sink before each note, then a random moment in the cycle.
    if (!testsupport::waitFor([&] { return listener.quietFrames() >= kOnsetQuiet * 2; }, 20s, 5ms)) {
      *failure = "the sink never fell quiet";
      return heard;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
    const std::size_t before = listener.sounds().size();
    if (before >= JackListener::kMaxSounds) {
      *failure = "the listener is full";
      return heard;
    }
    const std::uint64_t struck = monotonicNow();
    strike(true);
    const bool sounded = testsupport::waitFor([&] { return listener.sounds().size() > before; }, 10s);
    std::this_thread::sleep_for(150ms);
    strike(false);
    if (!sounded) {
      *failure = "a note made no sound at the sink";
      return heard;
    }
    heard.push_back((double(listener.sounds()[before].hostTime) - double(struck)) / 1e6);
  }
  return heard;
}

struct Session {
  std::vector<std::vector<double>> rounds;  // milliseconds, per round
  std::uint32_t quantum = 0;                // the graph's buffer size while it played
  std::string failure;
};

// One launch of the application, its output on JACK or ALSA, at the forced quantum.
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
  if (!listenToTheSink(listener)) {
    session.failure = "the sink has no monitor port";
    return session;
  }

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

  for (int r = 0; r < kRounds && session.failure.empty(); ++r)
    session.rounds.push_back(strikeAndHear(
        listener, kNotesPerRound, [&](bool down) { window.key(XK_a, down); }, random, &session.failure));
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
    double floor, alsa, jack;
  };
  std::vector<Row> rows;
  int launches = 0;
  for (int quantum : kQuanta) {
    if (!server.forceQuantum(quantum)) {
      std::fprintf(stderr, "pw-metadata failed\n");
      return 1;
    }
    Row row{quantum, 0, 0, 0};
    {
      // The session manager publishes the sink's ports a moment after the server starts.
      std::unique_ptr<JackListener> listener;
      std::unique_ptr<Clicker> clicker;
      std::string failure;
      testsupport::waitFor(
          [&] {
            listener = std::make_unique<JackListener>(1, kThreshold, kOnsetQuiet);
            clicker = std::make_unique<Clicker>();
            if (listener->ok() && clicker->ok() && listenToTheSink(*listener)) return true;
            std::this_thread::sleep_for(200ms);
            return false;
          },
          20s);
      if (!listener->ok() || !clicker->ok())
        failure = std::string("the reference client did not open: listener ") + (listener->ok() ? "open" : "closed") +
                  ", clicker " + (clicker->ok() ? "open" : "closed");
      std::this_thread::sleep_for(1s);
      const auto clicks =
          failure.empty()
              ? strikeAndHear(*listener, kRounds * kNotesPerRound, [&](bool down) { if (down) clicker->click(); },
                              random, &failure)
              : std::vector<double>{};
      if (!failure.empty()) {
        std::fprintf(stderr, "the reference at quantum %d: %s\n", quantum, failure.c_str());
        return 1;
      }
      row.floor = median(clicks);
      std::printf("quantum %3d  a click in the next cycle of a JACK client of our own: median %6.2f ms (%s)\n",
                  quantum, row.floor, spread(clicks).c_str());
    }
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
      std::printf("  median %6.2f ms (min / quartiles / max %s, %zu notes)\n", median(all), spread(all).c_str(),
                  all.size());
      std::fflush(stdout);
      (jack ? row.jack : row.alsa) = median(all);
    }
    rows.push_back(row);
  }
  server.forceQuantum(0);
  std::printf("\nkey to sound at the sink, median of %d notes (ms)\n", kRounds * kNotesPerRound);
  std::printf("quantum         ALSA \"default\"  JACK  JACK/ALSA  server floor  JACK over the floor\n");
  for (const Row& r : rows)
    std::printf("%4d (%.2f ms)  %9.2f  %9.2f  %6.2f  %10.2f  %12.2f\n", r.quantum, r.quantum / kSinkRate * 1e3, r.alsa,
                r.jack, r.jack / r.alsa, r.floor, r.jack - r.floor);
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  return 0;
}
