// The application is played, then quit by the menu's Quit or ended by SIGTERM
// well before the recorder's first periodic save: every note played, the one
// still held included, is in the take.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/midikit/MidiSequence.h"

namespace {

using namespace std::chrono_literals;

class Child {
 public:
  Child() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      // Under Xvfb when the suite runs there; on its own, offscreen.
      if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  bool exited_ = false;
  std::string buffered_;
};

struct Played {
  int note, velocity;
};

TEST(RecorderQuitTest, EveryNotePlayedBeforeTheRunEndsIsInTheTake) {
  for (const std::string how : {"menu", "SIGTERM"}) {
    SCOPED_TRACE(how);
    Child app;
    ASSERT_GT(app.pid(), 0);
    const auto ready = app.readLine();
    ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << ready.value_or("(nothing)");
    const std::string take = ready->substr(6);

    std::vector<Played> played;
    auto line = [&](const std::string& text) {
      app.send(text);
      const auto answer = app.readLine();
      ASSERT_EQ(answer.value_or("(nothing)"), "ok") << text;
    };
    for (int i = 0; i < 8; ++i) {
      const int note = 60 + i, velocity = 40 + 10 * i;
      line("on " + std::to_string(note) + " " + std::to_string(velocity));
      std::this_thread::sleep_for(20ms);
      line("off " + std::to_string(note));
      played.push_back({note, velocity});
    }
    // Still held when the run ends.
    line("on 84 99");
    played.push_back({84, 99});
    std::this_thread::sleep_for(50ms);

    if (how == "menu") app.send("quit");
    else ::kill(app.pid(), SIGTERM);
    ASSERT_EQ(app.waitForExit(), std::optional<int>(0));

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
}

}  // namespace
