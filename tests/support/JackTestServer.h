#pragma once
// A JACK server of the test's own: jackd with its dummy driver (which paces
// in real time), started by the test and stopped by its PID, in the machine's
// one turn for a test server (JackServerTurn: one at a time, under one name).
// While it lives, JACK_DEFAULT_SERVER names it, so the program's clients reach
// it and no other. It dies with the thread that made it (make it on the
// test's main thread), and one process holds one at a time.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class JackServerTurn;
class ScopedEnv;

class JackTestServer {
 public:
  struct Options {
    double sampleRate = 48000;
    std::uint32_t periodFrames = 128;
    std::uint32_t playbackPorts = 2;
  };

  // Waits for the turn, starts the server and waits until it takes clients; a
  // failure to start is a failed test (started() false, why in failure()).
  JackTestServer();
  explicit JackTestServer(Options options);
  ~JackTestServer();
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  bool started() const { return started_; }
  std::string failure() const;
  const std::string& name() const { return name_; }
  // SIGTERM, then waits for it to end (SIGKILL after 10 s).
  void stop();
  // Starts it again under the same name.
  bool restart();

 private:
  bool launchUnderAFreeName();
  bool launch();
  // Whether the server named name_ runs, asked by jack_wait.
  bool serverAnswers() const;

  Options options_;
  std::string name_;
  std::string logPath_;
  pid_t pid_ = -1;
  bool started_ = false;
  std::unique_ptr<JackServerTurn> turn_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace testsupport
