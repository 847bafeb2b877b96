#pragma once
// One running instance per user. A launch either becomes the primary instance,
// listening on a Unix socket in the user's private runtime folder, or connects
// to the primary, hands over its URLs and document paths and exits. A lock file
// beside the socket makes "connect, else listen" one step, so two launches at
// the same moment never both become primary. Qt-free.
//
// Messages are texts without NUL bytes (absolute document paths, URLs), each
// ended by a NUL; an empty one ends the hand-over, so that a connection that
// breaks off is told from a launch with nothing to hand over.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace app {

class HandOver {
 public:
  enum class Role { Primary, HandedOver, Unavailable };

  // `name` names the socket and lock files ("<name>.socket", "<name>.lock").
  explicit HandOver(std::string name = "tolvane");
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Primary: this process now listens. HandedOver: a running instance took the
  // messages; this process should exit. Unavailable: no private runtime folder
  // or socket could be had; the process runs on its own.
  Role claim(const std::vector<std::string>& messages);

  const std::string& socketPath() const { return socketPath_; }
  // The listening socket while primary, else -1.
  int listeningSocket() const { return listen_; }

  // At most this many launches are read at once; more are turned away.
  static constexpr std::size_t kMaxPeers = 32;
  // How long a launch may take to hand over; then it is dropped.
  static constexpr std::chrono::milliseconds kPeerTime{2000};

  // Accepts the waiting launches and reads what every one has sent so far,
  // never waiting for any. Answers the hand-overs completed since (a launch's
  // messages, an empty list for a launch that had none) and answers each such
  // launch. Whatever is not a whole hand-over causes nothing: a launch that
  // hangs up part-way, sends more than 64 KiB, is another user, or is still
  // not done after kPeerTime (counted against `now`) is closed unanswered.
  std::vector<std::vector<std::string>> poll(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // The connections still being read, to watch for readability.
  std::vector<int> peerSockets() const;
  // When the first of them runs out of time, if any is open.
  std::optional<std::chrono::steady_clock::time_point> nextPeerDeadline() const;

  // $XDG_RUNTIME_DIR when it is a folder of this user closed to others, else a
  // private folder of this user in /tmp; empty when neither can be had.
  static std::string runtimeFolder();

 private:
  std::string name_;
  struct Peer {
    int fd;
    std::string bytes;
    std::chrono::steady_clock::time_point deadline;
  };
  void acceptPeers(std::chrono::steady_clock::time_point now);
  // Reads what `peer` has sent; true once it is done with (answered or dropped).
  bool readPeer(Peer& peer, std::vector<std::vector<std::string>>& completed);

  std::string socketPath_;
  int listen_ = -1;
  std::vector<Peer> peers_;
};

}  // namespace app
