#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <thread>

#include "platform/app/HandOver.h"
#include "platform/app/HandOverServer.h"
#include "tests/platform_app/AppTestSupport.h"
#include "tests/support/WaitFor.h"

namespace {

using Role = app::HandOver::Role;

// Serves the primary until `count` launches have handed over.
std::vector<std::vector<std::string>> serve(app::HandOver& primary, std::size_t count) {
  std::vector<std::vector<std::string>> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& messages : primary.poll()) got.push_back(std::move(messages));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return got;
}

// A later launch named like `primary` hands `messages` over while `primary`
// serves: the launch's role, and what the primary took.
std::pair<Role, std::vector<std::vector<std::string>>> handOverTo(app::HandOver& primary, const std::string& name,
                                                                   const std::vector<std::string>& messages) {
  Role role = Role::Unavailable;
  std::thread launch([&] { role = app::HandOver(name).claim(messages); });
  auto got = serve(primary, 1);
  launch.join();
  return {role, std::move(got)};
}

// A process of the same user that connects to the primary and sends what it likes.
class RawPeer {
 public:
  explicit RawPeer(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() { close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void hangUp() { shutdown(fd_, SHUT_WR); }
  // Whether the primary has closed its end (anything it answered is read first).
  bool closedByPrimary() {
    char buffer[16];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      return n == 0;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(HandOverTest, SecondLaunchHandsItsMessagesToThePrimary) {
  app::HandOver first("handover-a");
  ASSERT_EQ(first.claim({}), Role::Primary);
  struct stat st {};
  ASSERT_EQ(stat(first.socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is open to others";
  EXPECT_EQ(first.socketPath().rfind(getenv("XDG_RUNTIME_DIR"), 0), 0u);

  Role second = Role::Unavailable;
  std::thread launch([&] {
    app::HandOver other("handover-a");
    second = other.claim({"tolvane://signin?code=1", "/home/me/Song.tolvane"});
  });
  auto got = serve(first, 1);
  launch.join();
  EXPECT_EQ(second, Role::HandedOver);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"tolvane://signin?code=1", "/home/me/Song.tolvane"}));
  // Nothing waiting: no messages, and no block.
  EXPECT_TRUE(first.poll().empty());
}

TEST(HandOverTest, SilentPeersHoldUpNoHandOver) {
  app::HandOver primary("handover-silent");
  ASSERT_EQ(primary.claim({}), Role::Primary);
  std::vector<std::unique_ptr<RawPeer>> silent;
  for (int i = 0; i < 10; ++i) {
    silent.push_back(std::make_unique<RawPeer>(primary.socketPath()));
    ASSERT_TRUE(silent.back()->connected());
  }
  EXPECT_TRUE(primary.poll().empty());  // they cause nothing

  const auto [role, got] = handOverTo(primary, "handover-silent", {"/home/me/Song.tolvane"});
  EXPECT_EQ(role, Role::HandedOver);
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"/home/me/Song.tolvane"}}));
  // The silent ones were never waited for in turn: they are all still open.
  for (auto& peer : silent) EXPECT_FALSE(peer->closedByPrimary());

  // Past their time they are closed, still causing nothing.
  EXPECT_TRUE(primary.poll(std::chrono::steady_clock::now() + app::HandOver::kPeerTime * 2).empty());
  for (auto& peer : silent) EXPECT_TRUE(peer->closedByPrimary());
}

TEST(HandOverTest, WhatIsNotAWholeHandOverCausesNothing) {
  app::HandOver primary("handover-partial");
  ASSERT_EQ(primary.claim({}), Role::Primary);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing, then hangs up", ""},
      {"half a message", "/home/me/So"},
      {"whole messages without the end", std::string("/home/me/Song.tolvane\0tolvane://x\0", 34)},
      {"garbage", std::string("\x01\x02\xff", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(primary.socketPath());
    ASSERT_TRUE(peer.connected());
    peer.send(c.bytes);
    peer.hangUp();
    std::vector<std::vector<std::string>> got;
    ASSERT_TRUE(testsupport::waitFor([&] {
      for (auto& m : primary.poll()) got.push_back(m);
      return peer.closedByPrimary();
    })) << "the primary kept a peer that hung up";
    EXPECT_TRUE(got.empty());
  }
  // Too many open at once: the newest are turned away, the rest stay.
  std::vector<std::unique_ptr<RawPeer>> crowd;
  for (std::size_t i = 0; i < app::HandOver::kMaxPeers + 5; ++i) {
    crowd.push_back(std::make_unique<RawPeer>(primary.socketPath()));
    EXPECT_TRUE(primary.poll().empty());  // taken off the backlog as they come
  }
  std::size_t closed = 0;
  for (auto& peer : crowd) closed += peer->closedByPrimary();
  EXPECT_EQ(closed, 5u);
  crowd.clear();
  // A whole hand-over after all that is taken.
  const auto [role, got] = handOverTo(primary, "handover-partial", {"tolvane://back"});
  EXPECT_EQ(role, Role::HandedOver);
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"tolvane://back"}}));
}

// A launch with nothing to hand over still brings the primary forward: its
// hand-over is whole and empty.
TEST(HandOverTest, ALaunchWithNothingHandsOverAnEmptyList) {
  app::HandOver primary("handover-empty");
  ASSERT_EQ(primary.claim({}), Role::Primary);
  const auto [role, got] = handOverTo(primary, "handover-empty", {});
  EXPECT_EQ(role, Role::HandedOver);
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{}}));
}

// Through the event loop, as the application runs it: a silent launch holds up
// nothing, and is dropped at its time without anything else to wake the loop.
TEST(HandOverServerTest, ASilentLaunchHoldsUpNothingAndIsDroppedInTime) {
  testsupport::application();
  app::HandOver primary("handover-server");
  ASSERT_EQ(primary.claim({}), Role::Primary);
  std::vector<std::vector<std::string>> handled;
  app::HandOverServer server(primary, [&](const std::vector<std::string>& m) { handled.push_back(m); });
  RawPeer silent(primary.socketPath());
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(testsupport::spinUntil([&] { return primary.peerSockets().size() == 1; }));

  Role second = Role::Unavailable;
  std::atomic<bool> done{false};
  std::thread launch([&] {
    second = app::HandOver("handover-server").claim({"tolvane://one", "/home/me/Two.tolvane"});
    done = true;
  });
  EXPECT_TRUE(testsupport::spinUntil([&] { return done.load() && !handled.empty(); }));
  launch.join();
  EXPECT_EQ(second, Role::HandedOver);
  EXPECT_EQ(handled, (std::vector<std::vector<std::string>>{{"tolvane://one", "/home/me/Two.tolvane"}}));
  EXPECT_FALSE(silent.closedByPrimary());
  EXPECT_TRUE(testsupport::spinUntil([&] { return silent.closedByPrimary(); }, app::HandOver::kPeerTime * 3));
  EXPECT_EQ(handled.size(), 1u);
}

TEST(HandOverTest, LaunchesAtTheSameMomentMakeExactlyOnePrimary) {
  constexpr int kLaunches = 6;
  std::vector<std::unique_ptr<app::HandOver>> handOvers;
  for (int i = 0; i < kLaunches; ++i) handOvers.push_back(std::make_unique<app::HandOver>("handover-race"));
  std::vector<Role> roles(kLaunches, Role::Unavailable);
  std::atomic<bool> go{false};
  std::atomic<int> primary{-1};
  std::vector<std::thread> threads;
  for (int i = 0; i < kLaunches; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      roles[i] = handOvers[i]->claim({"launch " + std::to_string(i)});
      if (roles[i] == Role::Primary) primary = i;
    });
  go = true;
  // The primary serves the others while they wait for its answer.
  EXPECT_TRUE(testsupport::waitFor([&] { return primary >= 0; })) << "no launch became the primary";
  std::vector<std::vector<std::string>> got;
  if (primary >= 0) got = serve(*handOvers[primary], kLaunches - 1);
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(roles.begin(), roles.end(), Role::Primary), 1);
  EXPECT_EQ(std::count(roles.begin(), roles.end(), Role::HandedOver), kLaunches - 1);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kLaunches - 1));
}

TEST(HandOverTest, ASocketLeftByACrashedRunIsTakenOver) {
  std::string path;
  {
    app::HandOver crashed("handover-stale");
    ASSERT_EQ(crashed.claim({}), Role::Primary);
    path = crashed.socketPath();
  }
  // A crash leaves the file without a listener.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  app::HandOver next("handover-stale");
  EXPECT_EQ(next.claim({}), Role::Primary);
}

TEST(HandOverTest, ALaunchWhileThePrimaryQuitsBecomesThePrimary) {
  // A primary on its way out: it takes the connection, then closes its socket
  // and the connection without reading or answering.
  std::string path;
  {
    app::HandOver probe("handover-quit");
    ASSERT_EQ(probe.claim({}), Role::Primary);
    path = probe.socketPath();
  }
  const int quitting = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(quitting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(quitting, 4), 0);
  std::thread primary([&] {
    const int peer = accept(quitting, nullptr, nullptr);
    close(quitting);
    unlink(path.c_str());
    if (peer >= 0) close(peer);
  });
  app::HandOver late("handover-quit");
  const Role role = late.claim({"/home/me/Song.tolvane"});
  primary.join();
  EXPECT_EQ(role, Role::Primary) << "the launch was dropped with nobody left to take it";

  // The late launch is reachable: the next one hands over to it.
  Role next = Role::Unavailable;
  std::thread launch([&] { next = app::HandOver("handover-quit").claim({"x"}); });
  auto got = serve(late, 1);
  launch.join();
  EXPECT_EQ(next, Role::HandedOver);
  EXPECT_EQ(got.size(), 1u);
}

TEST(HandOverTest, ARuntimeFolderOpenToOthersIsNotUsed) {
  const std::string open = std::string(getenv("XDG_RUNTIME_DIR")) + "/open";
  mkdir(open.c_str(), 0755);
  const std::string saved = getenv("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  const std::string folder = app::HandOver::runtimeFolder();
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_NE(folder, open);
  if (!folder.empty()) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
  }
}

}  // namespace
