#pragma once
// The machine's one turn to run a JACK test server. jackd keeps at most eight
// servers in the machine's registry, and one that ended without leaving it
// (killed outright) keeps its place until a server of the same name starts
// again; the plain and sanitizer suites of every worktree run at once. So the
// test servers of the machine run one at a time, under the first of two names
// that is free (a server killed outright keeps its place under its name until
// its process id is gone, and ids are soon reused here): a test takes the turn
// (a flock on a file in /tmp, freed when its process dies, whatever kills it)
// before it starts its server and keeps it until its server is gone.

#include <chrono>

namespace testsupport {

class JackServerTurn {
 public:
  // The names the test servers run under, the first free one taken.
  static constexpr const char* kServerNames[] = {"tolvane-test", "tolvane-test-2"};
  // How long a test waits for the turn; the tests that take it have a ctest
  // timeout above it.
  static constexpr auto kWait = std::chrono::minutes(8);

  // Waits for the turn; held() false when kWait passed first. A test server
  // that a holder's process left behind is killed first.
  JackServerTurn();
  ~JackServerTurn();
  JackServerTurn(const JackServerTurn&) = delete;
  JackServerTurn& operator=(const JackServerTurn&) = delete;

  bool held() const { return held_; }

 private:
  void endLeftOverServers();

  int fd_ = -1;
  bool held_ = false;
};

}  // namespace testsupport
