// The application is played, then quit by the menu's Quit or ended by SIGTERM
// well before the recorder's first periodic save: every note played, the one
// still held included, is in the take. A session that ends by a signal asks
// nothing, ends at once and leaves its edited documents for the next launch.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/midikit/MidiSequence.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace std::chrono_literals;

class Child {
 public:
  // What it writes to standard error goes to `log` when one is given.
  explicit Child(const std::string& log = {}) : log_(log) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      if (!log.empty() && !std::freopen(log.c_str(), "w", stderr)) _exit(126);
      // Under Xvfb when the suite runs there; on its own, offscreen.
      if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // Quit unloads the plug-ins, so the leak checker can name no frame of what they keep at exit.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      ::execl(RECORDER_QUIT_APP, RECORDER_QUIT_APP, static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
  }
  pid_t pid() const { return pid_; }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(toChild_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Its next answer, or none when it gives none within `wait`.
  std::optional<std::string> readLine(std::chrono::milliseconds wait = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        if (line.rfind("@@ ", 0) == 0) return line.substr(3);
        continue;  // not one of its answers
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{fromChild_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Its exit status once it ended within `wait`.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Where each of its threads waits and the end of what it logged: what a
  // launch that never answers was doing.
  std::string describe() const {
    std::ostringstream text;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
      std::ifstream comm(task.path() / "comm"), wchan(task.path() / "wchan"), stat(task.path() / "stat");
      std::string name, where, state;
      std::getline(comm, name);
      std::getline(wchan, where);
      std::getline(stat, state);
      const auto close = state.rfind(')');
      text << "  thread " << name << " " << (close == std::string::npos ? "?" : state.substr(close + 2, 1)) << " in "
           << where << "\n";
    }
    if (!log_.empty()) {
      std::ifstream in(log_);
      const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      text << "  its log ends:\n" << logged.substr(logged.size() > 3000 ? logged.size() - 3000 : 0);
    }
    return text.str();
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  bool exited_ = false;
  std::string buffered_;
};

struct Played {
  int note, velocity;
};

// Each line's batch reached the recorder (or the change was made).
void line(Child& app, const std::string& text) {
  app.send(text);
  ASSERT_EQ(app.readLine().value_or("(nothing)"), "ok") << text;
}

// The take's file, once the application plays.
std::string awaitReady(Child& app) {
  // The wait bounds a hang only: a sanitized build on a loaded machine may take
  // well over 20 s to load the sound font and start the session take.
  const auto ready = app.readLine(60s);
  if (!ready || ready->rfind("ready ", 0) != 0) {
    ADD_FAILURE() << "not ready: " << ready.value_or("(nothing)") << "\n" << app.describe();
    return {};
  }
  return ready->substr(6);
}

// Eight notes played and let go, then one held when the run ends.
std::vector<Played> playWithOneHeld(Child& app) {
  std::vector<Played> played;
  for (int i = 0; i < 8; ++i) {
    const int note = 60 + i, velocity = 40 + 10 * i;
    line(app, "on " + std::to_string(note) + " " + std::to_string(velocity));
    std::this_thread::sleep_for(20ms);
    line(app, "off " + std::to_string(note));
    played.push_back({note, velocity});
  }
  line(app, "on 84 99");
  played.push_back({84, 99});
  std::this_thread::sleep_for(50ms);
  return played;
}

void expectTakeHolds(const std::string& take, const std::vector<Played>& played) {
  std::string error;
  const auto sequence = MidiSequence::sequenceWithFile(take, &error);
  ASSERT_TRUE(sequence) << error;
  std::vector<Played> found;
  double previous = -1;
  for (const auto& track : sequence->tracks())
    for (const auto& e : track->notes()) {
      found.push_back({e.note.note, e.note.velocity});
      EXPECT_GT(e.beat, previous);
      EXPECT_GT(e.note.duration, 0);
      previous = e.beat;
    }
  ASSERT_EQ(found.size(), played.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].note, played[i].note) << i;
    EXPECT_EQ(found[i].velocity, played[i].velocity) << i;
  }
}

TEST(RecorderQuitTest, EveryNotePlayedBeforeTheRunEndsIsInTheTake) {
  for (const std::string how : {"menu", "SIGTERM"}) {
    SCOPED_TRACE(how);
    Child app;
    ASSERT_GT(app.pid(), 0);
    const std::string take = awaitReady(app);
    ASSERT_FALSE(take.empty());
    const auto played = playWithOneHeld(app);
    if (how == "menu") app.send("quit");
    else ::kill(app.pid(), SIGTERM);
    ASSERT_EQ(app.waitForExit(), std::optional<int>(0));
    expectTakeHolds(take, played);
  }
}

// Puts the variable back as it was.
struct EnvironmentGuard {
  explicit EnvironmentGuard(const char* name) : name(name) {
    if (const char* value = std::getenv(name)) saved = value;
  }
  ~EnvironmentGuard() {
    if (saved) setenv(name, saved->c_str(), 1);
    else unsetenv(name);
  }
  const char* name;
  std::optional<std::string> saved;
};

// A take the music folder cannot hold: the user hears of it when a save first
// fails (not at every retry), and again at the Quit item while it still
// fails; a session ended by a signal asks nobody and shows nothing.
TEST(RecorderQuitTest, ATakeThatCannotBeSavedIsToldWhenItFirstFailsAndAgainAtQuit) {
  const EnvironmentGuard music("XDG_MUSIC_DIR");
  const std::string blocker = testsupport::makeTempFolder("music") + "/a file";
  testsupport::writeTextFile(blocker, "in the way");
  setenv("XDG_MUSIC_DIR", (blocker + "/Music").c_str(), 1);
  const std::string said = "Tolvane cannot write \u201c";
  for (const std::string how : {"menu", "SIGTERM"}) {
    SCOPED_TRACE(how);
    Child app;
    ASSERT_GT(app.pid(), 0);
    // The launch already says it cannot make the recordings folder; that
    // notice and the ready line come in either order, as late as a launch
    // may be (see awaitReady).
    std::string first = app.readLine(60s).value_or("(nothing)");
    std::string second = app.readLine(60s).value_or("(nothing)");
    if (first.rfind("ready ", 0) == 0) std::swap(first, second);
    EXPECT_EQ(first.rfind("notice Cannot create folder " + blocker + "/Music/Tolvane", 0), 0u) << first;
    ASSERT_EQ(second.rfind("ready ", 0), 0u) << second;
    line(app, "on 60 90");
    line(app, "off 60");
    app.send("save");
    // The save's answer and the notice, in either order.
    std::string notice = app.readLine().value_or("(nothing)");
    if (notice == "ok") notice = app.readLine().value_or("(nothing)");
    else EXPECT_EQ(app.readLine().value_or("(nothing)"), "ok");
    EXPECT_EQ(notice.rfind("notice The session recording cannot be saved. " + said, 0), 0u) << notice;
    EXPECT_NE(notice.find("in the folder \u201c" + blocker + "/Music/Tolvane\u201d: Not a directory."), std::string::npos)
        << notice;
    // Retried: nothing more is told.
    line(app, "on 62 90");
    line(app, "off 62");
    app.send("save");
    EXPECT_EQ(app.readLine().value_or("(nothing)"), "ok");
    if (how == "menu") {
      app.send("quit");
      notice = app.readLine().value_or("(nothing)");
      EXPECT_EQ(notice.rfind("notice The session recording could not be saved. " + said, 0), 0u) << notice;
      // No save of it ever reached the disk: all of it is lost, not what came after a save.
      EXPECT_TRUE(notice.ends_with("Not a directory. What you played is lost.")) << notice;
    } else {
      ::kill(app.pid(), SIGTERM);
    }
    EXPECT_EQ(app.readLine().value_or("(nothing)"), "ended");
    ASSERT_EQ(app.waitForExit(), std::optional<int>(0));
  }
}

// Puts XDG_DATA_HOME back as it was.
struct DataHomeGuard {
  const std::optional<std::string> saved = [] {
    const char* value = std::getenv("XDG_DATA_HOME");
    return value ? std::optional<std::string>(value) : std::nullopt;
  }();
  ~DataHomeGuard() {
    if (saved) setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
};

// An edited untitled document would have the Quit item ask whether to save
// it; a session that ends asks nobody, since whoever ended it kills the
// process moments later. The document is in the autosave folder for the next
// launch, or, when that folder cannot be written, the log says so.
TEST(RecorderQuitTest, ASignalEndsTheRunWithoutAskingAndTheNextLaunchOffersTheEditedDocumentBack) {
  const std::string home = std::getenv("HOME");
  const DataHomeGuard dataHome;
  struct Case {
    int signal;
    bool writableAutosave;
  };
  int run = 0;
  for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGTERM, false}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.writableAutosave ? "" : ", autosave folder not writable"));
    // Each case has data folders of its own: no other case's document is offered.
    const std::string data = home + "/data-" + std::to_string(++run);
    std::filesystem::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string log = data + "/stderr.log";

    std::string take;
    std::vector<Played> played;
    {
      Child app(log);
      ASSERT_GT(app.pid(), 0);
      take = awaitReady(app);
      ASSERT_FALSE(take.empty());
      played = playWithOneHeld(app);
      line(app, "mode 2");
      app.send("state");
      ASSERT_EQ(app.readLine().value_or("(nothing)"), "documents 1 edited 1 mode 2");
      if (!c.writableAutosave) {
        app.send("folder");
        const std::string folder = app.readLine().value_or("");
        ASSERT_FALSE(folder.empty());
        // Mode bits do not stop every user (root writes anyway): a file in
        // the folder's place does.
        std::filesystem::remove_all(folder);
        testsupport::writeTextFile(folder, "not a folder");
      }
      // Untimed: under a sanitizer every step of the ending is slow; the
      // end-to-end test times a real run.
      ::kill(app.pid(), c.signal);
      ASSERT_EQ(app.readLine(10s).value_or("(nothing)"), "ended");
      ASSERT_EQ(app.waitForExit(), std::optional<int>(0));
    }
    expectTakeHolds(take, played);
    if (!c.writableAutosave) {
      const std::string said = testsupport::readTextFile(log);
      EXPECT_NE(said.find("Ending the session"), std::string::npos) << said;
      EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
      continue;
    }
    Child next(log + ".next");
    ASSERT_GT(next.pid(), 0);
    EXPECT_EQ(next.readLine().value_or("(nothing)"), "offered 1");
    ASSERT_FALSE(awaitReady(next).empty());
    next.send("state");
    EXPECT_EQ(next.readLine().value_or("(nothing)"), "documents 1 edited 1 mode 2");
  }
}

}  // namespace
