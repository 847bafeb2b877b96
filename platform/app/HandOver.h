#pragma once
// One running instance per user. A launch either becomes the primary instance,
// listening on a Unix socket in the user's private runtime folder, or connects
// to the primary, hands over its URLs and document paths and exits. A lock file
// beside the socket makes "connect, else listen" one step, so two launches at
// the same moment never both become primary. Qt-free.
//
// Messages are texts without NUL bytes (absolute document paths, URLs).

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

  // Accepts one waiting connection and reads its messages (at most 64 KiB,
  // waiting at most a second); none when no connection was waiting or the peer
  // is another user. Call when the listening socket is readable.
  std::optional<std::vector<std::string>> acceptMessages();

  // $XDG_RUNTIME_DIR when it is a folder of this user closed to others, else a
  // private folder of this user in /tmp; empty when neither can be had.
  static std::string runtimeFolder();

 private:
  std::string name_;
  std::string socketPath_;
  int listen_ = -1;
};

}  // namespace app
