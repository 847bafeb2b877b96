#include "platform/app/HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace app {
namespace {

constexpr std::size_t kMaxBytes = 64 * 1024;
constexpr char kAck = 0x06;

bool isPrivateFolderOfUser(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool peerIsUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits for `fd` to be ready until the deadline; false on timeout or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

class LockFile {
 public:
  explicit LockFile(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~LockFile() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

HandOver::HandOver(std::string name) : name_(std::move(name)) {}

HandOver::~HandOver() {
  for (const Peer& peer : peers_) close(peer.fd);
  if (listen_ >= 0) {
    // The name goes first: once the socket is closed a new launch may bind the
    // name again, and must not lose it to this unlink.
    unlink(socketPath_.c_str());
    close(listen_);
  }
}

std::string HandOver::runtimeFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && isPrivateFolderOfUser(runtime))
    return runtime;
  // Where Qt looks too, once main() names it: the temporary folder ($TMPDIR or /tmp).
  const char* tmp = std::getenv("TMPDIR");
  const std::string fallback =
      std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tolvane-runtime-" + std::to_string(getuid());
  mkdir(fallback.c_str(), 0700);
  return isPrivateFolderOfUser(fallback) ? fallback : std::string();
}

HandOver::Role HandOver::claim(const std::vector<std::string>& messages) {
  const std::string folder = runtimeFolder();
  if (folder.empty()) return Role::Unavailable;
  socketPath_ = folder + "/" + name_ + ".socket";
  sockaddr_un address{};
  if (!fillAddress(socketPath_, address)) return Role::Unavailable;

  LockFile lock(folder + "/" + name_ + ".lock");
  if (!lock.held()) return Role::Unavailable;

  std::string bytes;
  for (const auto& m : messages)
    if (!m.empty()) bytes.append(m).push_back('\0');
  bytes.push_back('\0');  // the end
  // A primary that is quitting closes without answering: then it is gone, or
  // about to be, and this launch tries again.
  for (int attempt = 0;; ++attempt) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return Role::Unavailable;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      break;
    }
    if (!peerIsUser(client)) {
      close(client);
      return Role::Unavailable;
    }
    sendAll(client, bytes);
    shutdown(client, SHUT_WR);
    // The primary answers once it has read everything; a primary that is stuck
    // still owns the engine, so this launch exits all the same.
    char ack = 0;
    const bool ready = waitFor(client, POLLIN, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    const ssize_t got = ready ? recv(client, &ack, 1, 0) : 0;
    close(client);
    if (!ready || got > 0 || attempt == 4) return Role::HandedOver;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Nobody listens: what is left of the socket is a crashed run's.
  unlink(socketPath_.c_str());
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server < 0) return Role::Unavailable;
  const mode_t old = umask(077);
  const bool bound = bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || chmod(socketPath_.c_str(), 0600) != 0 || ::listen(server, 16) != 0) {
    close(server);
    return Role::Unavailable;
  }
  listen_ = server;
  return Role::Primary;
}

void HandOver::acceptPeers(std::chrono::steady_clock::time_point now) {
  for (;;) {
    const int peer = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none waiting (the socket does not block), or out of descriptors
    }
    if (!peerIsUser(peer) || peers_.size() >= kMaxPeers) {
      close(peer);
      continue;
    }
    peers_.push_back({peer, {}, now + kPeerTime});
  }
}

bool HandOver::readPeer(Peer& peer, std::vector<std::vector<std::string>>& completed) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(peer.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;  // more to come
    if (n <= 0) return true;                                               // hung up before the end
    peer.bytes.append(buffer, static_cast<std::size_t>(n));
    // The end is an empty message: a NUL at the start or right after another.
    std::vector<std::string> messages;
    std::size_t start = 0;
    for (std::size_t i = 0; i < peer.bytes.size(); ++i) {
      if (peer.bytes[i] != '\0') continue;
      if (i == start) {
        completed.push_back(std::move(messages));
        send(peer.fd, &kAck, 1, MSG_NOSIGNAL);
        return true;
      }
      messages.emplace_back(peer.bytes, start, i - start);
      start = i + 1;
    }
    if (peer.bytes.size() > kMaxBytes) return true;
  }
}

std::vector<std::vector<std::string>> HandOver::poll(std::chrono::steady_clock::time_point now) {
  std::vector<std::vector<std::string>> completed;
  if (listen_ < 0) return completed;
  acceptPeers(now);
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (readPeer(*it, completed) || now >= it->deadline) {
      close(it->fd);
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
  return completed;
}

std::vector<int> HandOver::peerSockets() const {
  std::vector<int> out;
  for (const Peer& peer : peers_) out.push_back(peer.fd);
  return out;
}

std::optional<std::chrono::steady_clock::time_point> HandOver::nextPeerDeadline() const {
  std::optional<std::chrono::steady_clock::time_point> first;
  for (const Peer& peer : peers_)
    if (!first || peer.deadline < *first) first = peer.deadline;
  return first;
}

}  // namespace app
