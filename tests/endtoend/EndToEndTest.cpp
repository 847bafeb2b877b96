// The built application as a user meets it: started like the run command
// starts it, on an X server of the test's own, its "default" ALSA output a
// file. Real X pointer and key events (XTest) play the on-screen keyboard and
// the computer keyboard; the written samples and the chord label's log lines
// say what the user hears and reads.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UserDefaults.h"
#include "platform/midikit/MidiSequence.h"
#include "tests/support/AlsaFileSink.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolders.h"
#include "tests/support/UserPipeWire.h"
#include "tests/support/WaitFor.h"
#include "tests/support/XDesktop.h"

// Last: Xlib's macros (None, Status, Bool) break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// Polls `done` until it answers true or `timeout` passes. Each poll reads the
// whole sink file, so it polls every 20 ms, not as fast as it can.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return testsupport::waitFor(done, timeout, 20ms);
}

// Every wait is generous: a loaded machine renders the first frames slowly.
constexpr auto kStartDeadline = 60s;
constexpr auto kSoundDeadline = 20s;

using testsupport::endProcess;
using testsupport::exitWithin;
using testsupport::Frame;
using testsupport::shownWindow;

// The samples written so far, as mono magnitudes per frame.
struct Sound {
  std::string path;
  int channels = 2;
  int rate = 48000;

  std::vector<float> frames() {
    const auto wav = testsupport::readWav(path);
    std::vector<float> out;
    if (wav.channels <= 0) return out;
    channels = wav.channels;
    rate = wav.sampleRate;
    out.reserve(wav.samples.size() / static_cast<std::size_t>(wav.channels));
    for (std::size_t f = 0; f + static_cast<std::size_t>(wav.channels) <= wav.samples.size(); f += wav.channels)
      out.push_back(wav.samples[f]);
    return out;
  }
  // The loudest RMS of 10 ms windows from frame `from` on.
  float loudestFrom(std::size_t from) {
    const auto f = frames();
    const std::size_t window = static_cast<std::size_t>(rate / 100);
    float loudest = 0;
    for (std::size_t at = from; at + window <= f.size(); at += window) {
      double sum = 0;
      for (std::size_t i = at; i < at + window; ++i) sum += double(f[i]) * f[i];
      loudest = std::max(loudest, static_cast<float>(std::sqrt(sum / window)));
    }
    return loudest;
  }
  std::size_t count() { return frames().size(); }
};

constexpr float kSilence = 1e-4f;  // nothing plays: the sink holds digital zeros
constexpr float kSound = 1e-2f;    // a GM piano note at velocity 100 or 127 is far above this

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(x_.display(), nullptr) << "Xvfb did not start";
    sound_.path = testsupport::installAlsaFileSink();
    screenshots_ = std::getenv("TOLVANE_SCREENSHOT_DIR") ? std::getenv("TOLVANE_SCREENSHOT_DIR") : "";
  }
  void TearDown() override {
    endProcess(app_);
    if (HasFailure()) std::cerr << "application log:\n" << testsupport::readTextFile(log_) << "\n";
  }

  // Starts the application and waits for its window and its running output.
  void launch() {
    start();
    ASSERT_NO_FATAL_FAILURE(awaitWindowAndOutput());
  }
  void start() {
    std::filesystem::remove(sound_.path);
    if (beforeLaunch_) beforeLaunch_();
    frame_.reset();
    log_ = std::string(std::getenv("HOME")) + "/tolvane-" + std::to_string(launches_++) + ".log";
    app_ = testsupport::startApplication(TOLVANE_BINARY, x_.name(), log_, environment_);
  }
  void awaitWindowAndOutput() {
    std::string failure;
    frame_ = testsupport::awaitDocumentWindow(x_.display(), kStartDeadline, &failure);
    ASSERT_TRUE(frame_) << failure;
    EXPECT_EQ(testsupport::readTextFile(log_).find("Not built yet: account"), std::string::npos)
        << "the account runs on a stand-in";
    // The graph runs once the output writes: a tenth of a second of frames.
    ASSERT_TRUE(waitFor([&] { return sound_.count() > static_cast<std::size_t>(sound_.rate / 10); }, kStartDeadline))
        << "the output never wrote to " << sound_.path;
    EXPECT_LT(sound_.loudestFrom(0), kSilence) << "sound before anything was played";
  }

  testsupport::DocumentWindow window() const { return {x_.display(), *frame_}; }
  void pointer(double sceneX, double sceneY, bool down) { window().pointer(sceneX, sceneY, down); }
  void key(KeySym symbol, bool down) { testsupport::pressKey(x_.display(), symbol, down); }

  // Sound after `from`, within the deadline.
  bool soundsAfter(std::size_t from) {
    return waitFor([&] { return sound_.loudestFrom(from) > kSound; }, kSoundDeadline);
  }
  // The last 100 ms written are silent: nothing still sounds.
  bool fallsSilent() {
    return waitFor(
        [&] {
          const std::size_t n = sound_.count(), tail = static_cast<std::size_t>(sound_.rate / 10);
          return n > tail && sound_.loudestFrom(n - tail) < kSilence;
        },
        kSoundDeadline);
  }

  // The last chord label logged after `from` characters of the log, once it
  // is `wanted` or the deadline passed.
  std::string chordLabelAfter(std::size_t from, const std::string& wanted) {
    std::string seen;
    waitFor(
        [&] {
          const std::string text = testsupport::readTextFile(log_);
          if (text.size() <= from) return false;
          const std::string fresh = text.substr(from);
          seen.clear();
          for (std::size_t at = fresh.find("Chord label: "); at != std::string::npos;
               at = fresh.find("Chord label: ", at + 1))
            seen = fresh.substr(at + 13, fresh.find('\n', at) - at - 13);
          return seen == wanted;
        },
        kSoundDeadline);
    return seen;
  }
  std::size_t logSize() { return testsupport::readTextFile(log_).size(); }
  // The last line logged after `from` characters of the log that holds `prefix`,
  // from the prefix on; empty when there is none.
  std::string lastLineAfter(std::size_t from, const std::string& prefix) {
    const std::string text = testsupport::readTextFile(log_).substr(from);
    const auto at = text.rfind(prefix);
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }

  void screenshot(const std::string& name, std::optional<Frame> of = std::nullopt) {
    if (screenshots_.empty()) return;
    const Frame f = of ? *of : *frame_;
    XImage* image = XGetImage(x_.display(), DefaultRootWindow(x_.display()), f.x, f.y, static_cast<unsigned>(f.width),
                              static_cast<unsigned>(f.height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::filesystem::create_directories(screenshots_);
    QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height, image->bytes_per_line,
           QImage::Format_RGB32)
        .save(QString::fromStdString(screenshots_ + "/" + name + ".png"));
    XDestroyImage(image);
  }

  // Plays and names a C major triad on the computer keyboard (A, D and G are
  // C, E and G at the starting octave), then lets it go.
  void playsAndNamesTheTriad(const std::string& shot) {
    const std::size_t before = sound_.count(), logged = logSize();
    for (KeySym k : {XK_a, XK_d, XK_g}) key(k, true);
    EXPECT_TRUE(soundsAfter(before)) << "the triad made no sound";
    // No key is chosen, so the label names the sounding chord itself.
    EXPECT_EQ(chordLabelAfter(logged, "C"), "C");
    // The picture after the keys' fade-in: half a second more of sound.
    const std::size_t sounding = sound_.count();
    waitFor([&] { return sound_.count() > sounding + static_cast<std::size_t>(sound_.rate / 2); }, kSoundDeadline);
    screenshot(shot);
    for (KeySym k : {XK_a, XK_d, XK_g}) key(k, false);
    EXPECT_TRUE(fallsSilent()) << "a note of the triad kept sounding";
  }

  testsupport::XServer x_;
  Sound sound_;
  // Runs once the sound file of the last launch is gone (a recorder starts here).
  std::function<void()> beforeLaunch_;
  // Set for the application besides the test's own environment.
  testsupport::Environment environment_;
  std::string log_, screenshots_;
  int launches_ = 0;
  pid_t app_ = -1;
  std::optional<Frame> frame_;
};

TEST_F(EndToEndTest, AClickedKeyAndTheAKeySoundUntilReleased) {
  ASSERT_NO_FATAL_FAILURE(launch());

  // C4 on the on-screen keyboard: the 22nd white key (20 points each, from C1),
  // low on the key where no black key covers it.
  std::size_t before = sound_.count();
  pointer(21 * 20 + 10, 570, true);
  EXPECT_TRUE(soundsAfter(before)) << "the clicked key made no sound";
  pointer(21 * 20 + 10, 570, false);
  EXPECT_TRUE(fallsSilent()) << "the clicked key's note kept sounding";

  // A on the computer keyboard plays C4 at the starting octave.
  before = sound_.count();
  key(XK_a, true);
  EXPECT_TRUE(soundsAfter(before)) << "the A key made no sound";
  key(XK_a, false);
  EXPECT_TRUE(fallsSilent()) << "the A key's note kept sounding";
}

// Quit while a chord sounds: the render thread (and the MIDI receive thread,
// where there is an ALSA sequencer) has ended when main returns, so no plug-in,
// synthesizer or device code runs while the process is torn down.
TEST_F(EndToEndTest, QuitAndSigtermEndTheRenderThreadBeforeTheProcessEnds) {
  for (const std::string how : {"Quit", "SIGTERM"}) {
    SCOPED_TRACE(how);
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::size_t before = sound_.count();
    for (KeySym k : {XK_a, XK_d, XK_g}) key(k, true);
    ASSERT_TRUE(soundsAfter(before)) << "the chord made no sound";
    if (how == "Quit") {
      key(XK_Control_L, true);
      key(XK_q, true);
      key(XK_q, false);
      key(XK_Control_L, false);
    } else {
      kill(app_, SIGTERM);
    }
    const auto status = exitWithin(app_, 10s);
    for (KeySym k : {XK_a, XK_d, XK_g}) key(k, false);
    ASSERT_EQ(status, std::optional<int>(0));
    app_ = -1;
    const std::string log = testsupport::readTextFile(log_);
    const auto at = log.find("Threads at exit: ");
    ASSERT_NE(at, std::string::npos) << "main never reached its end";
    const std::string threads = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(threads.find("tlm.render"), std::string::npos) << threads;
    EXPECT_EQ(threads.find("tlm.midi-in"), std::string::npos) << threads;
  }
}

// The window's title, which marks an edited document with "*".
std::string titleOf(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return {};
  std::string title = name;
  XFree(name);
  return title;
}

// When the log's first line holding `text` was written (its time of day).
std::optional<std::chrono::milliseconds> loggedTime(const std::string& log, const std::string& text) {
  const auto at = log.find(text);
  if (at == std::string::npos) return std::nullopt;
  const auto start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  // "2026-12-27 04:20:10.048 Tolvane[4] ..."
  int hours = 0, minutes = 0, seconds = 0, millis = 0;
  if (std::sscanf(log.c_str() + start, "%*d-%*d-%*d %d:%d:%d.%d", &hours, &minutes, &seconds, &millis) != 4)
    return std::nullopt;
  return std::chrono::milliseconds(((hours * 60 + minutes) * 60 + seconds) * 1000 + millis);
}

// The integer a property list gives for `key`, if it holds one.
std::optional<long> plistInteger(const std::string& plist, const std::string& key) {
  const auto at = plist.find("<key>" + key + "</key>");
  if (at == std::string::npos) return std::nullopt;
  const auto value = plist.find("<integer>", at);
  if (value == std::string::npos) return std::nullopt;
  return std::stol(plist.substr(value + 9));
}

// A desktop's log-out (SIGHUP, SIGTERM) with an edited untitled document:
// nobody is asked, the process ends at once with the take written, and the
// next launch offers the document back as it was. When the autosave folder
// cannot be written, the run ends all the same and the log says why.
TEST_F(EndToEndTest, ASessionEndingWithAnEditedUntitledDocumentEndsAtOnceAndTheNextLaunchOffersItBack) {
  const std::string autosave = std::string(std::getenv("XDG_DATA_HOME")) + "/Tolvane/Autosave";
  struct Case {
    int signal;
    bool writableAutosave;
  };
  for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGTERM, false}}) {
    const int signal = c.signal;
    SCOPED_TRACE(std::string(strsignal(signal)) + (c.writableAutosave ? "" : ", autosave folder not writable"));
    std::filesystem::remove_all(autosave);
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::size_t before = sound_.count();
    key(XK_a, true);
    ASSERT_TRUE(soundsAfter(before)) << "the A key made no sound";
    // The key of the project, from its pop-up: a note other than none.
    pointer(568, 99, true);
    pointer(568, 99, false);
    ASSERT_TRUE(waitFor([&] { return shownWindow(x_.display(), 1, frame_->window).has_value(); }, kSoundDeadline))
        << "the key pop-up did not open";
    for (int i = 0; i < 3; ++i) {
      key(XK_Down, true);
      key(XK_Down, false);
    }
    key(XK_Return, true);
    key(XK_Return, false);
    ASSERT_TRUE(waitFor([&] { return titleOf(x_.display(), frame_->window).find('*') != std::string::npos; },
                        kSoundDeadline))
        << "the document never showed as edited: " << titleOf(x_.display(), frame_->window);

    if (!c.writableAutosave) {
      // Mode bits do not stop every user (root writes anyway): a file in the
      // folder's place does.
      std::filesystem::remove_all(autosave);
      testsupport::writeTextFile(autosave, "not a folder");
    }
    kill(app_, signal);
    const auto status = exitWithin(app_, 10s);
    key(XK_a, false);
    ASSERT_EQ(status, std::optional<int>(0)) << "the run did not end";
    app_ = -1;
    // The application's own ending, from the signal's handling to main's last
    // line, by the log's clock. How soon the loop handles the signal, what the
    // libraries do after main and how long the autosave's flush to disk takes
    // depend on the machine's load: a parallel test run has taken it to nearly
    // 4 s. The bound catches an ending that waits out a thread's or a device's
    // time-out; how fast an ending is belongs to a benchmark.
    const std::string log = testsupport::readTextFile(log_);
    const auto handled = loggedTime(log, "Ending the session"), last = loggedTime(log, "Threads at exit: ");
    ASSERT_TRUE(handled && last) << "the ending is not in the log";
    EXPECT_LT(*last - *handled, 8s);

    // The take holds the note still held when the session ended.
    const auto recording = log.find("recording to ");
    ASSERT_NE(recording, std::string::npos);
    const std::string take = log.substr(recording + 13, log.find('\n', recording) - recording - 13);
    std::string error;
    const auto sequence = MidiSequence::sequenceWithFile(take, &error);
    ASSERT_TRUE(sequence) << error;
    std::vector<int> notes;
    for (const auto& track : sequence->tracks())
      for (const auto& e : track->notes()) {
        notes.push_back(e.note.note);
        EXPECT_GT(e.note.duration, 0);
      }
    EXPECT_EQ(notes, std::vector<int>{60});
    if (!c.writableAutosave) {
      EXPECT_NE(log.find("could not be saved"), std::string::npos) << "the log does not say the document was lost";
      std::filesystem::remove(autosave);
      continue;
    }

    std::vector<std::filesystem::path> packages;
    for (const auto& entry : std::filesystem::directory_iterator(autosave))
      if (entry.path().extension() == ".tolvane") packages.push_back(entry.path());
    ASSERT_EQ(packages.size(), 1u) << "the edited document was not autosaved";
    const auto chosen = plistInteger(testsupport::readTextFile((packages[0] / "ProjectInfo.plist").string()),
                                     "qms_mode_scale_note");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_GE(*chosen, 0) << "the autosave does not hold the key chosen";

    // The next launch asks whether to reopen it; the default answer does.
    start();
    std::optional<Frame> question;
    ASSERT_TRUE(waitFor([&] { return (question = shownWindow(x_.display(), 1)).has_value(); }, kStartDeadline))
        << "nothing was offered back";
    XSetInputFocus(x_.display(), question->window, RevertToParent, CurrentTime);
    XSync(x_.display(), False);
    std::this_thread::sleep_for(300ms);
    key(XK_Return, true);
    key(XK_Return, false);
    ASSERT_NO_FATAL_FAILURE(awaitWindowAndOutput());
    EXPECT_NE(testsupport::readTextFile(log_).find("readFromURL " + packages[0].string()), std::string::npos);
    endProcess(app_);
    app_ = -1;
  }
}

TEST_F(EndToEndTest, TheTriadSoundsAndIsNamedAtBothScales) {
  ASSERT_NO_FATAL_FAILURE(launch());
  playsAndNamesTheTriad("window-scale-1");
  endProcess(app_);
  app_ = -1;

  base::UserDefaults defaults(base::UserDefaults::standardPath());
  defaults.set("TLCompactUI", true);
  ASSERT_TRUE(defaults.synchronize());
  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_EQ(frame_->width, 540);
  playsAndNamesTheTriad("window-scale-0.5");
}

TEST_F(EndToEndTest, WhatWasPlayedIsListedInTheRecordingsWindowAndPlaysBackThroughTheInstrument) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // A C major triad held for half a second, then let go.
  std::size_t before = sound_.count();
  for (KeySym k : {XK_a, XK_d, XK_g}) key(k, true);
  ASSERT_TRUE(soundsAfter(before)) << "the triad made no sound";
  const std::size_t sounding = sound_.count();
  waitFor([&] { return sound_.count() > sounding + static_cast<std::size_t>(sound_.rate / 2); }, kSoundDeadline);
  for (KeySym k : {XK_a, XK_d, XK_g}) key(k, false);
  ASSERT_TRUE(fallsSilent());

  // The top bar's session timeline shows the take (the recorder tells of it
  // within a quarter second); a click on it opens the recordings window on it.
  std::this_thread::sleep_for(1s);
  screenshot("session-timeline");
  const std::size_t logged = logSize();
  pointer(900, 321, true);
  pointer(900, 321, false);
  std::optional<Frame> recordings;
  ASSERT_TRUE(waitFor([&] { return (recordings = shownWindow(x_.display(), 300, frame_->window)).has_value(); },
                      kStartDeadline))
      << "no recordings window showed";
  // Listed with its three notes, its length of about a second, and marked as the take being recorded.
  std::string listed;
  EXPECT_TRUE(waitFor(
      [&] {
        listed = lastLineAfter(logged, "Take listed: session_");
        return listed.find(", 3 notes, 0:0") != std::string::npos && listed.find(", recording") != std::string::npos;
      },
      kSoundDeadline))
      << listed;
  std::this_thread::sleep_for(500ms);
  screenshot("recordings-window", recordings);

  // Space plays it back through the instrument, and it ends by itself.
  XSetInputFocus(x_.display(), recordings->window, RevertToParent, CurrentTime);
  XSync(x_.display(), False);
  before = sound_.count();
  key(XK_space, true);
  key(XK_space, false);
  EXPECT_TRUE(soundsAfter(before)) << "the take played back no sound";
  std::this_thread::sleep_for(300ms);
  screenshot("recordings-window-playing", recordings);
  EXPECT_TRUE(fallsSilent()) << "a note of the take kept sounding";
  std::cout << "take playback: loudest " << sound_.loudestFrom(before) << " over " << sound_.count() - before
            << " frames at " << sound_.rate << " Hz" << std::endl;
}

TEST_F(EndToEndTest, AnEffectChosenInTheTopBarShowsItsParametersInItsWindowAndAgainOnView) {
  // Only the MDA plug-ins (and the LV2 bundles they use) are installed: the
  // inserts' menu lists one maker, the last entry before "Get More...".
  const std::string plugins = testsupport::makeTempFolder("lv2-path");
  for (const char* bundle : {"mda", "core", "atom", "midi", "urid", "presets", "state", "options", "buf-size",
                             "parameters", "port-groups", "units", "port-props", "ui", "worker", "time"})
    std::filesystem::create_directory_symlink(std::string("/usr/lib/lv2/") + bundle + ".lv2",
                                              plugins + "/" + bundle + ".lv2");
  environment_ = {{"LV2_PATH", plugins}};
  ASSERT_NO_FATAL_FAILURE(launch());
  // The first insert's pop-up, then its menu by keys: up to "Get More...",
  // up to the maker, right into its plug-ins, and the first of them.
  std::size_t logged = logSize();
  pointer(123, 340, true);
  pointer(123, 340, false);
  std::this_thread::sleep_for(1s);
  for (KeySym k : {XK_Up, XK_Up, XK_Right, XK_Return}) {
    key(k, true);
    key(k, false);
    std::this_thread::sleep_for(300ms);
  }
  // Its window opens at once with the running plug-in's parameters.
  std::string shown;
  EXPECT_TRUE(waitFor([&] { return !(shown = lastLineAfter(logged, "Plug-in window: ")).empty(); }, kSoundDeadline))
      << "choosing an insert opened no plug-in window";
  EXPECT_EQ(shown.rfind("Plug-in window: MDA ", 0), 0u) << shown;
  EXPECT_EQ(shown.find(" 0 parameters"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("its own view"), std::string::npos) << shown;
  std::optional<Frame> window;
  ASSERT_TRUE(waitFor([&] { return (window = shownWindow(x_.display(), 200, frame_->window)).has_value(); },
                      kSoundDeadline))
      << "no plug-in window showed";
  std::this_thread::sleep_for(500ms);
  screenshot("plugin-window-chosen", window);

  // View shows the same window, with its parameters.
  logged = logSize();
  pointer(260, 340, true);
  pointer(260, 340, false);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE((window = shownWindow(x_.display(), 200, frame_->window)).has_value()) << "View showed no window";
  screenshot("plugin-window-view", window);
  EXPECT_EQ(testsupport::readTextFile(log_).substr(logged).find("0 parameters"), std::string::npos);
}

// The application on the ALSA "default" that desktops route to PipeWire: a
// user-space server of the test's own with a timer-driven null sink, what
// reaches the sink recorded by pw-record. Only this test's HOME is routed
// (its .asoundrc); the machine's ALSA configuration is left alone.
class SoundServerTest : public EndToEndTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // What reaches the sink measures the render's timing, which a sanitized
    // debug build does not have; the optimised build runs this test.
    GTEST_SKIP() << "timing through a sound server is measured in the optimised build";
#endif
    ASSERT_NO_FATAL_FAILURE(EndToEndTest::SetUp());
    server_.emplace(std::string(std::getenv("HOME")) + "/server");
    ASSERT_EQ(server_->failure(), "");
    sound_.path = std::string(std::getenv("HOME")) + "/server/sink.wav";
    beforeLaunch_ = [this] { ASSERT_TRUE(server_->record(sound_.path)) << "nothing recorded from the sink"; };
  }
  void TearDown() override {
    EndToEndTest::TearDown();
    if (HasFailure() && server_) std::cerr << "server log:\n" << server_->serverLog() << "\n";
    server_.reset();
  }

  void forceQuantum(int frames) { ASSERT_TRUE(server_->forceQuantum(frames)) << "pw-metadata failed"; }
  // Frames recorded from now on for `time`.
  std::vector<float> recordFor(std::chrono::milliseconds time) {
    const std::size_t from = sound_.count();
    std::this_thread::sleep_for(time);
    auto frames = sound_.frames();
    return std::vector<float>(frames.begin() + static_cast<long>(std::min(from, frames.size())), frames.end());
  }
  // Of the 10 ms windows of `frames`, the share that holds sound: a client
  // that cannot keep up with the server's quantum leaves most of them empty.
  double soundingShare(const std::vector<float>& frames) const {
    const std::size_t window = static_cast<std::size_t>(sound_.rate / 100);
    std::size_t windows = 0, sounding = 0;
    for (std::size_t at = 0; at + window <= frames.size(); at += window, ++windows) {
      double sum = 0;
      for (std::size_t i = at; i < at + window; ++i) sum += double(frames[i]) * frames[i];
      sounding += std::sqrt(sum / window) > kSilence;
    }
    return windows ? double(sounding) / windows : 0;
  }
  // The under-runs the application reported (at most every 10 s) in its log from `from` on.
  std::uint64_t reportedUnderruns(std::size_t from) {
    const std::string text = testsupport::readTextFile(log_);
    const std::string mark = "since the start, ";
    std::uint64_t total = 0;
    for (std::size_t at = text.find(mark, from); at != std::string::npos; at = text.find(mark, at + 1))
      total += std::strtoull(text.c_str() + at + mark.size(), nullptr, 10);
    return total;
  }
  void holdChord(bool down) {
    for (KeySym k : {XK_a, XK_d, XK_g}) key(k, down);
  }
  // A piano note fades within seconds: two keys struck in turn every 200 ms
  // keep a fresh note sounding all along.
  void strikeFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    for (bool first = true; std::chrono::steady_clock::now() < until; first = !first) {
      key(first ? XK_a : XK_g, true);
      key(first ? XK_g : XK_a, false);
      std::this_thread::sleep_for(200ms);
    }
    key(XK_a, false);
    key(XK_g, false);
  }

  std::optional<testsupport::UserPipeWire> server_;
};

TEST_F(SoundServerTest, AHeldChordPlaysAtTheDefaultsAtForcedQuantaAndAgainAfterTheServerRestarts) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // The sink records from before the launch: the graph's own log line says it plays.
  ASSERT_TRUE(waitFor([&] { return testsupport::readTextFile(log_).find(", running\n") != std::string::npos; },
                      kStartDeadline))
      << "the graph never started";
  std::size_t before = sound_.count();
  holdChord(true);
  ASSERT_TRUE(soundsAfter(before)) << "the chord made no sound through the server";

  // Thirty seconds of the held chord at the defaults (44100 Hz, buffer 128,
  // the server at 48000 Hz); the under-runs the application reports in them
  // (and in the ten seconds after, its report interval) are the figure.
  const std::size_t logged = logSize();
  const auto held = recordFor(30s);
  // The chord fades as a piano's does; its first seconds are well above silence.
  EXPECT_GT(soundingShare({held.begin(), held.begin() + std::min<long>(held.size(), 3L * sound_.rate)}), 0.9)
      << "the held chord broke up";
  std::this_thread::sleep_for(11s);
  const std::uint64_t underruns = reportedUnderruns(logged);
  std::cout << "under-runs reported over 30 s of a held chord at the defaults: " << underruns << "\n";
  RecordProperty("UnderrunsIn30s", static_cast<int>(underruns));

  holdChord(false);

  // The desktop changes its quantum: after a moment to adapt, notes struck
  // one after another play without breaking up.
  for (int quantum : {256, 1024}) {
    SCOPED_TRACE(quantum);
    ASSERT_NO_FATAL_FAILURE(forceQuantum(quantum));
    strikeFor(5s);
    const std::size_t from = sound_.count();
    strikeFor(3s);
    const auto frames = sound_.frames();
    const double share = soundingShare({frames.begin() + static_cast<long>(std::min(from, frames.size())), frames.end()});
    std::cout << "share of 10 ms windows sounding at a forced quantum of " << quantum << ": " << share << "\n";
    // Periods shorter than the quantum leave most windows empty; a loaded
    // machine's own under-runs leave a few.
    EXPECT_GT(share, 0.6) << "the notes broke up at a quantum of " << quantum;
  }
  ASSERT_NO_FATAL_FAILURE(forceQuantum(0));
  std::cout << "under-runs reported in all: " << reportedUnderruns(logged) << "\n";
  EXPECT_TRUE(fallsSilent()) << "a note kept sounding";

  // The server restarts: the output opens again by itself; the next key sounds, no Panic needed.
  server_->stopRecording();
  server_->stop();
  ASSERT_TRUE(server_->start()) << "pipewire did not start again";
  ASSERT_TRUE(server_->record(sound_.path)) << "nothing recorded from the sink";
  before = sound_.count();
  key(XK_a, true);
  EXPECT_TRUE(soundsAfter(before)) << "no sound after the server restarted";
  key(XK_a, false);
}

// On a PipeWire desktop the application runs under PipeWire's libjack (as
// pw-jack starts it), and "JACK" chosen in Audio Out plays inside the
// server's cycle: its ports link to the sink, the ALSA stream leaves it, and
// struck keys are heard there.
TEST_F(SoundServerTest, JackChosenInAudioOutPlaysTheKeysThroughPipeWiresJackLibrary) {
  if (!testsupport::pipeWireJackInstalled())
    GTEST_SKIP() << "pipewire-jack is not installed (no " << testsupport::kPipeWireJackLibraries << "/libjack.so.0)";
  environment_ = {{"LD_LIBRARY_PATH", testsupport::kPipeWireJackLibraries}};
  ASSERT_NO_FATAL_FAILURE(forceQuantum(128));
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(waitFor([&] { return testsupport::readTextFile(log_).find(", running\n") != std::string::npos; },
                      kStartDeadline))
      << "the graph never started";
  EXPECT_NE(testsupport::readTextFile(log_).find(" JACK\n"), std::string::npos) << "the device list has no JACK";

  // The last device of the menu is the server; its first pair of channels.
  std::size_t logged = logSize();
  window().chooseInAudioOut({XK_Up, XK_Right, XK_Return});
  ASSERT_TRUE(waitFor([&] { return testsupport::readTextFile(log_).find(", running\n", logged) != std::string::npos; },
                      kStartDeadline))
      << "choosing JACK built no set-up";
  std::string links;
  EXPECT_TRUE(waitFor(
      [&] {
        links = server_->links();
        return links.find("Tolvane:out_1\n  |-> null-sink:playback_FL") != std::string::npos &&
               links.find("Tolvane:out_2\n  |-> null-sink:playback_FR") != std::string::npos;
      },
      kSoundDeadline))
      << links;
  EXPECT_TRUE(waitFor([&] { return server_->links().find("ALSA") == std::string::npos; }, kSoundDeadline))
      << "the ALSA stream still plays to the sink:\n" << server_->links();

  for (int note = 0; note < 3; ++note) {
    SCOPED_TRACE(note);
    const std::size_t before = sound_.count();
    key(XK_a, true);
    EXPECT_TRUE(soundsAfter(before)) << "the A key made no sound through JACK";
    key(XK_a, false);
    EXPECT_TRUE(fallsSilent()) << "the A key's note kept sounding";
  }
  EXPECT_EQ(testsupport::readTextFile(log_).substr(logged).find("qms_manager_output_failed"), std::string::npos);
}

}  // namespace
