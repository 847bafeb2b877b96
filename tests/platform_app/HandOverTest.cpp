#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/app/HandOver.h"
#include "tests/support/WaitFor.h"

namespace {

using Role = app::HandOver::Role;

// Accepts on the primary until `count` launches have handed over.
std::vector<std::vector<std::string>> serve(app::HandOver& primary, std::size_t count) {
  std::vector<std::vector<std::string>> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (auto messages = primary.acceptMessages()) got.push_back(*messages);
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return got;
}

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
  EXPECT_FALSE(first.acceptMessages().has_value());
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
