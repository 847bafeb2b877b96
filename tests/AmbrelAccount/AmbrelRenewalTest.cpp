/*
 * Tests how an account renews its access token, and the lock file that keeps programs sharing one
 * sign-in from renewing it together. Renewal tests put a sign-in into a keychain on disk, script
 * the server's refresh answer and call renew, which pumps the main queue until the result arrives;
 * they then look at the account, the keychain, the lock file and the requests the server saw.
 * Other programs are played by forked children, which share the folders on disk with the test and
 * signal through pipes where order matters, or by lock files written by hand.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AmbrelAccount/AmbrelRefreshLock.h"
#include "platform/base/MainQueue.h"
#include "platform/secure/FileKeychain.h"
#include "tests/AccountServer/AccountTestServer.h"
#include "tests/AmbrelAccount/AccountTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace accounttest;
using testsupport::AccountTestServer;
using testsupport::ScriptedAnswer;
using Problem = AmbrelAccount::SessionProblem;
using Clock = std::chrono::steady_clock;

constexpr char kRefresh[] = "account/session/refresh";

// Runs `body` in a child process; its result is the exit code.
pid_t spawn(const std::function<int()>& body) {
  // The child must not return into GoogleTest and run the remaining tests a second time. _exit
  // also skips the exit handlers and buffered output it copied from the parent.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

// The child's exit code, or -1 when it did not end within ten seconds.
int reap(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs, so the loop polls and can enforce
  // the deadline.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by a signal also gives -1, which no body here returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to ten seconds for one byte. A closed pipe also wakes poll, but read then returns 0 and
// the result is false.
bool readByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return ::poll(&p, 1, 10000) == 1 && ::read(fd, &c, 1) == 1;
}

// A missing file reads as an empty string, the same as an empty one.
std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own temporary root with a lock folder and a keychain folder. Accounts built
// from context() share both, so two of them behave like two runs of a program on one machine.
class AmbrelRenewalTest : public ::testing::Test {
 protected:
  AmbrelRenewalTest() {
    std::filesystem::create_directories(lockFolder);
    // Forked children could not see changes to a keychain held in memory, so context() supplies
    // one backed by files instead.
    own.keychain.reset();
  }

  AmbrelAccountContext context() {
    AmbrelAccountContext c = own.context();
    c.keychain = std::make_shared<secure::FileKeychain>(keychainFolder, groups);
    c.refreshLockFolder = lockFolder;
    return c;
  }
  std::string lockPath() const { return AmbrelRefreshLock(lockFolder).path(); }
  // Writes the lock file directly, replacing its content, without going through AmbrelRefreshLock.
  // This lets a test choose its age or its unreadable text.
  void leaveLock(const std::string& data) { std::ofstream(lockPath()) << data; }

  AmbrelAccount::Renewal renew(AmbrelAccount& account) {
    std::optional<AmbrelAccount::Renewal> result;
    account.refreshAccessToken([&](AmbrelAccount::Renewal r) { result = std::move(r); });
    // The limit is longer than the twenty-second pause some tests set, so one unwanted pause shows
    // up in their own time checks and not as a timeout here. On a timeout the test is marked
    // failed and an empty Renewal is returned.
    EXPECT_TRUE(base::MainQueue::shared().runUntil([&] { return result.has_value(); }, std::chrono::seconds(40)));
    return result.value_or(AmbrelAccount::Renewal{});
  }
  // Builds the server's successful answer. expiresIn counts seconds from the renewal, so 900 must
  // give an expiry at least 900 seconds after the time read before the call.
  std::string freshSession(const std::string& access, const std::string& refresh, int expiresIn = 3600) {
    return R"({"ok":true,"session":{"accessToken":")" + secret(access) + R"(","refreshToken":")" + secret(refresh) +
           R"(","expiresIn":)" + std::to_string(expiresIn) + "}}";
  }

  AccountTestServer server{kHost};
  std::shared_ptr<secure::MemoryKeychainStore> store = std::make_shared<secure::MemoryKeychainStore>();
  TestApp own = makeApp(store, "tolvane");
  // Must be declared before the two folders below, which are built from it in declaration order.
  std::string root = testsupport::makeTempFolder("renewal");
  std::string lockFolder = root + "/run";
  std::string keychainFolder = root + "/keychain";
  std::vector<std::string> groups = {kOwnGroup, AmbrelAccount::sharedGroup()};
};

TEST_F(AmbrelRenewalTest, ARenewalStoresAndPublishesTheNewTokensAndFreesTheLock) {
  AmbrelAccount account(context());
  account.configure_app_scheme("tolvane", "tolvane");
  const AmbrelAccountInfo signedIn = sampleAccount("r1", account.ownDeviceId());
  ASSERT_TRUE(account.writeKeychain(signedIn));
  account.setAccount(signedIn);
  server.script("POST", kRefresh, ScriptedAnswer::json(200, freshSession("at-new-5Tq", "rt-new-8Lm", 900)));
  // Read before the request, so before + 900 is a lower bound for the new expiry however long the
  // renewal takes.
  const double before = AmbrelAccountInfo::referenceNow();
  const auto renewal = renew(account);
  EXPECT_EQ(renewal.token, "at-new-5Tq");
  EXPECT_FALSE(renewal.problem);
  ASSERT_TRUE(account.account());
  EXPECT_EQ(account.account()->refreshToken, "rt-new-8Lm");
  EXPECT_GE(*account.account()->accessExpiresAt, before + 900);
  // The stored and the published sign-in must be equal. If only one were updated, the next renewal
  // would start from a stale refresh token.
  EXPECT_EQ(account.readKeychain(), account.account());
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto body = AmbrelAccount::answerObject(seen[0].body);
  EXPECT_EQ(body, (base::Dict{{"refreshToken", *signedIn.refreshToken}, {"deviceId", account.ownDeviceId()}}));
  // The refresh token in the body is the whole proof of identity; the old access token is not
  // sent.
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
  EXPECT_EQ(seen[0].headers.at("x-zb-app-version"), "2.4.1");
}

TEST_F(AmbrelRenewalTest, UnusableAnswersFailAndFreeTheLock) {
  const struct {
    const char* label;
    int status;
    std::string body;
    Problem expected;
  } cases[] = {
      {"ok false", 200, R"({"ok":false,"error":"invalid_token"})", Problem::failed("invalid_token", 200)},
      {"no session", 200, R"({"ok":true})", Problem::failed(std::nullopt, 200)},
      {"numeric token", 200, R"({"ok":true,"session":{"accessToken":5,"refreshToken":"x"}})",
       Problem::failed(std::nullopt, 200)},
      // An "ok" with empty tokens renews nothing: not a success with the old token.
      {"empty tokens", 200, R"({"ok":true,"session":{"accessToken":"","refreshToken":""}})",
       Problem::failed(std::nullopt, 200)},
      {"ended", 401, R"({"ok":false,"error":"invalid_token"})", Problem::ended()},
      {"server error", 503, "oops", Problem::failed(std::nullopt, 503)},
  };
  AmbrelAccount account(context());
  const AmbrelAccountInfo signedIn = sampleAccount("r2");
  ASSERT_TRUE(account.writeKeychain(signedIn));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts the same starting sign-in back, so no case depends on the outcome of the one before.
    account.setAccount(signedIn);
    server.script("POST", kRefresh, ScriptedAnswer::json(c.status, c.body));
    const auto renewal = renew(account);
    EXPECT_FALSE(renewal.token);
    EXPECT_EQ(renewal.problem, c.expected);
    EXPECT_EQ(account.readKeychain(), signedIn);  // a 401 signs nothing out here
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
  }
  ScriptedAnswer cut = ScriptedAnswer::json(200, freshSession("at-x-1", "rt-x-1"));
  // The answer itself would be good, but the connection is dropped. The result then has neither
  // token nor problem, which sets being offline apart from an answer that was refused.
  cut.drop = true;
  server.script("POST", kRefresh, cut);
  const auto offline = renew(account);
  EXPECT_FALSE(offline.token);
  EXPECT_FALSE(offline.problem);
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(AmbrelRenewalTest, TheStoredSignInDecidesBeforeAnyRequest) {
  AmbrelAccount account(context());
  // Signed out elsewhere while this program still shows the sign-in.
  account.setAccount(sampleAccount("gone"));
  auto renewal = renew(account);
  EXPECT_EQ(renewal.problem, Problem::ended());
  EXPECT_FALSE(account.account());

  AmbrelAccountInfo noRefresh = sampleAccount("nr");
  noRefresh.refreshToken.reset();
  ASSERT_TRUE(account.writeKeychain(noRefresh));
  renewal = renew(account);
  EXPECT_EQ(renewal.problem, Problem::missing());
  // The stored sign-in replaces the remembered state even though it cannot be renewed.
  EXPECT_EQ(account.account(), noRefresh);

  // Nothing remembered and a stored token good for longer than a minute: that token.
  AmbrelAccountInfo fresh = sampleAccount("fr");
  // 120 seconds left is more than the minute, so no server answer is scripted for this step.
  fresh.accessExpiresAt = AmbrelAccountInfo::referenceNow() + 120;
  ASSERT_TRUE(account.writeKeychain(fresh));
  account.setAccount(std::nullopt);
  renewal = renew(account);
  EXPECT_EQ(renewal.token, fresh.accessToken);
  // The remembered token is the stored one: renewed even though it is still good.
  server.script("POST", kRefresh, ScriptedAnswer::json(200, freshSession("at-fr2-4Ka", "rt-fr2-0Pz")));
  renewal = renew(account);
  EXPECT_EQ(renewal.token, "at-fr2-4Ka");
  // A token without an expiry counts as expired.
  AmbrelAccountInfo undated = sampleAccount("ud");
  undated.accessExpiresAt.reset();
  ASSERT_TRUE(account.writeKeychain(undated));
  account.setAccount(std::nullopt);
  server.script("POST", kRefresh, ScriptedAnswer::json(200, freshSession("at-ud2-3Rw", "rt-ud2-6Yb")));
  renewal = renew(account);
  EXPECT_EQ(renewal.token, "at-ud2-3Rw");
  // Two requests for five renewals: one for the remembered token that equals the stored one, one
  // for the undated token. The other three were settled from the keychain.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AmbrelRenewalTest, WhileAnotherProgramRenewsItsFreshTokenIsTakenWithoutARequest) {
  AmbrelAccount account(context());
  const AmbrelAccountInfo signedIn = sampleAccount("c1");
  ASSERT_TRUE(account.writeKeychain(signedIn));
  account.setAccount(signedIn);
  AmbrelAccountInfo renewed = signedIn;
  renewed.accessToken = secret("at-other-9Vd");
  renewed.refreshToken = secret("rt-other-2Hs");
  renewed.accessExpiresAt = AmbrelAccountInfo::referenceNow() + 3600;
  // Query and JSON are prepared before the fork, so the child only has to take the lock and write.
  const auto query = account.sharedQuery_account("account");
  const std::string json = *renewed.toJSON();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = spawn([&] {
    AmbrelRefreshLock lock(lockFolder);
    if (lock.tryOnce(AmbrelRefreshLock::now()) != AmbrelRefreshLock::Attempt::acquired) return 1;
    if (::write(ready[1], "x", 1) != 1) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    secure::FileKeychain keychain(keychainFolder, groups);
    // Stored before the lock is released. In the other order a waiting program could take the
    // lock, still find the old token and send a second request.
    if (keychain.update(query, json) != secure::kSuccess) return 3;
    lock.release();
    return 0;
  });
  // Without this wait the renewal could reach the lock before the child and ask the server itself.
  ASSERT_TRUE(readByte(ready[0]));
  const auto started = Clock::now();
  const auto renewal = renew(account);
  // The child holds the lock for 500 ms after its signal. The bound of 300 leaves room for the
  // time between that signal and the clock reading.
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(reap(other), 0);
  EXPECT_EQ(renewal.token, "at-other-9Vd");
  EXPECT_EQ(account.account(), renewed);
  EXPECT_TRUE(server.requests().empty());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(AmbrelRenewalTest, ALockOlderThanAMinuteIsBrokenAndAYoungerOneWaitedFor) {
  // Pauses between attempts far longer than a loaded machine's delays, so that
  // "taken at once" and "waited" cannot be confused: twenty seconds where no
  // pause may happen, two where exactly one must.
  AmbrelAccountContext c = context();
  c.refreshLockPause = std::chrono::seconds(20);
  AmbrelAccount account(std::move(c));
  const AmbrelAccountInfo signedIn = sampleAccount("s1");
  ASSERT_TRUE(account.writeKeychain(signedIn));
  // A default and not a single scripted answer, since both renewals below ask the server.
  server.setDefault("POST", kRefresh, ScriptedAnswer::json(200, freshSession("at-s-7Nc", "rt-s-1Gf")));

  account.setAccount(signedIn);
  // 61 seconds old is just past the limit, so the first attempts break the lock and take it with
  // no pause between them.
  leaveLock(AmbrelRefreshLock::timeText(AmbrelRefreshLock::now() - 61));
  auto started = Clock::now();
  auto renewal = renew(account);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));  // taken at once, no pause
  EXPECT_EQ(renewal.token, "at-s-7Nc");
  EXPECT_FALSE(std::filesystem::exists(lockPath()));

  // Renews again, by another run: the remembered token is the one just stored.
  AmbrelAccountContext shortPauses = context();
  shortPauses.refreshLockPause = std::chrono::seconds(2);
  AmbrelAccount again(std::move(shortPauses));
  again.setAccount(account.account());
  // At 59 seconds the lock still counts as held. One pause of two seconds brings it to about 61,
  // and the next attempt breaks it.
  leaveLock(AmbrelRefreshLock::timeText(AmbrelRefreshLock::now() - 59));
  started = Clock::now();
  renewal = renew(again);
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(1500));  // one pause, until it turned sixty seconds old
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(renewal.token, "at-s-7Nc");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AmbrelRenewalTest, ALockWithoutANumberIsNeverStaleAndTheRenewalGivesUpLoggingIt) {
  AmbrelAccountContext c = context();
  c.refreshLockPause = std::chrono::milliseconds(4);
  AmbrelAccount account(std::move(c));
  ASSERT_TRUE(account.writeKeychain(sampleAccount("n1")));
  // "12:00" starts with digits but is not a number as a whole, so it gives no age either.
  for (const std::string data : {"not a time", "", "12:00"}) {
    SCOPED_TRACE(data);
    leaveLock(data);
    // A new capture for each text, so the message found below belongs to this renewal.
    LogCapture log;
    const auto started = Clock::now();
    const auto renewal = renew(account);
    // Giving up takes at least 149 pauses of 4 ms, which is 596 ms.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(149 * 4));
    // Status 0 marks a failure that happened before any answer came from the server.
    EXPECT_EQ(renewal.problem, Problem::failed(std::nullopt, 0));
    EXPECT_TRUE(log.has("Refresh lock still held by another program; renewal given up"));
    // Giving up must leave the other program's file exactly as it was.
    EXPECT_EQ(contents(lockPath()), data);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A lock dated well ahead of the clock (the clock stepped back, or a planted
// time) is as stale as one well behind it: neither may hold renewals forever.
TEST_F(AmbrelRenewalTest, ALockDatedMoreThanAMinuteAheadIsBrokenToo) {
  const struct {
    double offset;
    AmbrelRefreshLock::Attempt attempt;
  } cases[] = {
      // Well clear of the minute: forking and reaping the other program may
      // take seconds on a loaded machine, and the lock ages meanwhile.
      {-75, AmbrelRefreshLock::Attempt::broken}, {-45, AmbrelRefreshLock::Attempt::held},
      {45, AmbrelRefreshLock::Attempt::held},    {75, AmbrelRefreshLock::Attempt::broken},
      {86400 * 365, AmbrelRefreshLock::Attempt::broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // Taken by another program whose clock reads `offset` from ours, which then died.
    const int code = reap(spawn([&] {
      AmbrelRefreshLock lock(lockFolder);
      // tryOnce stamps the file with the time it is given, so the offset ends up in the lock.
      // _exit then skips the destructor of lock, and the file stays behind as after a crash.
      if (lock.tryOnce(AmbrelRefreshLock::now() + c.offset) != AmbrelRefreshLock::Attempt::acquired) return 1;
      ::_exit(0);
    }));
    ASSERT_EQ(code, 0);
    AmbrelRefreshLock lock(lockFolder);
    // Breaking is a result of its own: the stale file is cleared, but the lock is not yet owned
    // and the caller has to try again.
    EXPECT_EQ(lock.tryOnce(AmbrelRefreshLock::now()), c.attempt);
    std::filesystem::remove(lockPath());
  }

  // A renewal behind such a lock goes ahead at once.
  AmbrelAccountContext context = this->context();
  context.refreshLockPause = std::chrono::seconds(20);
  AmbrelAccount account(std::move(context));
  const AmbrelAccountInfo signedIn = sampleAccount("f1");
  ASSERT_TRUE(account.writeKeychain(signedIn));
  account.setAccount(signedIn);
  server.setDefault("POST", kRefresh, ScriptedAnswer::json(200, freshSession("at-f-2Kd", "rt-f-8Lp")));
  leaveLock(AmbrelRefreshLock::timeText(AmbrelRefreshLock::now() + 3600));
  const auto started = Clock::now();
  EXPECT_EQ(renew(account).token, "at-f-2Kd");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));  // no pause
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

// Another program holding the guard never holds up the main thread: the
// release returns at once and removes the lock once the guard is free.
TEST_F(AmbrelRenewalTest, ReleasingWhileAnotherProgramHoldsTheGuardNeverBlocks) {
  // Held by pointer so that the test can destroy it while its release is still pending.
  auto lock = std::make_unique<AmbrelRefreshLock>(lockFolder);
  ASSERT_EQ(lock->tryOnce(AmbrelRefreshLock::now()), AmbrelRefreshLock::Attempt::acquired);
  int held[2], letGo[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(letGo), 0);
  const pid_t guard = spawn([&] {
    // flock belongs to the opened file, so this separate open in the child competes with the one
    // AmbrelRefreshLock makes in the parent.
    const int fd = ::open((lockFolder + "/ambrelmusic-account-refresh.guard").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    if (::write(held[1], "h", 1) != 1) return 2;
    // Until told, or five seconds: a release that waited for the guard returns
    // only after this process ended.
    pollfd p{letGo[0], POLLIN, 0};
    ::poll(&p, 1, 5000);
    return 0;
  });
  ASSERT_TRUE(readByte(held[0]));
  lock->release();
  int status = 0;
  // 0 means the child is still running and therefore still holds the guard, so release came back
  // without it.
  EXPECT_EQ(::waitpid(guard, &status, WNOHANG), 0) << "the release waited for the other program";
  EXPECT_TRUE(std::filesystem::exists(lockPath()));  // not yet: the guard is held
  lock.reset();  // the service may be gone before the guard frees
  ASSERT_EQ(::write(letGo[1], "g", 1), 1);
  EXPECT_EQ(reap(guard), 0);
  // The removal is finished while the main queue is pumped, after the lock object is gone, so it
  // must not depend on that object.
  EXPECT_TRUE(base::MainQueue::shared().runUntil([&] { return !std::filesystem::exists(lockPath()); },
                                                 std::chrono::seconds(10)));
  for (int fd : {held[0], held[1], letGo[0], letGo[1]}) ::close(fd);
}

TEST_F(AmbrelRenewalTest, RacingBreakersOfOneStaleLockLeaveExactlyOneOwner) {
  constexpr int kRounds = 100;
  constexpr int kRacers = 6;
  for (int round = 0; round < kRounds; ++round) {
    // 120 seconds old, so every racer that reads this file finds it stale and tries to break it.
    leaveLock(AmbrelRefreshLock::timeText(AmbrelRefreshLock::now() - 120));
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.push_back(spawn([&] {
        ::close(gate[1]);
        char c;
        // No byte is ever written to the gate. read returns 0 once the last write end is closed,
        // which is why each child closes its own copy and the parent closes the final one after
        // all the forks.
        if (::read(gate[0], &c, 1) != 0) return 9;  // everybody starts at the close
        AmbrelRefreshLock lock(lockFolder);
        for (int attempt = 0; attempt < 20; ++attempt) {
          switch (lock.tryOnce(AmbrelRefreshLock::now())) {
            // Leaves without running the destructor, so the winner's file is still there for the
            // later racers and for the checks after the loop.
            case AmbrelRefreshLock::Attempt::acquired: ::_exit(0);
            case AmbrelRefreshLock::Attempt::held: ::_exit(1);
            case AmbrelRefreshLock::Attempt::unavailable: ::_exit(2);
            // Only this result loops for another try. The danger lies here: a racer that judged
            // the old file stale must not delete the fresh lock another has put in its place, or
            // both would own it.
            case AmbrelRefreshLock::Attempt::broken: break;
          }
        }
        return 3;
      }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int owners = 0;
    for (pid_t racer : racers) {
      const int code = reap(racer);
      // 0 is an owner and 1 a racer that found the lock held. Other codes mean no access, no
      // decision after 20 attempts, a broken gate or a child that did not end normally.
      ASSERT_TRUE(code == 0 || code == 1) << "round " << round << " exit " << code;
      owners += code == 0;
    }
    ASSERT_EQ(owners, 1) << "round " << round;
    const auto held = AmbrelRefreshLock::parseTime(contents(lockPath()));
    ASSERT_TRUE(held);
    // The stamp must be the winner's own, not the 120-second-old one planted at the start of the
    // round.
    EXPECT_LT(AmbrelRefreshLock::now() - *held, 10);
    std::filesystem::remove(lockPath());
  }
}

TEST_F(AmbrelRenewalTest, TheLaunchCheckRenewsOnlyATokenAboutToExpireAndOnlyOncePerRun) {
  // Runs the launch check to its callback and returns whether the session ended.
  const auto check = [](AmbrelAccount& account) {
    std::optional<bool> result;
    account.sessionEndedAtLaunch([&](bool ended) { result = ended; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  };
  // Stores and publishes a sign-in whose access token has `left` seconds to run.
  const auto signIn = [&](AmbrelAccount& account, double left) {
    AmbrelAccountInfo a = sampleAccount("l1");
    a.accessExpiresAt = AmbrelAccountInfo::referenceNow() + left;
    ASSERT_TRUE(account.writeKeychain(a));
    account.setAccount(a);
  };
  {
    AmbrelAccount account(context());
    EXPECT_FALSE(check(account));  // signed out: not counted as the check
    signIn(account, 90);  // clear of the minute however slowly the check runs
    EXPECT_FALSE(check(account));
    // One second left would call for a renewal, but the check with 90 seconds left has already
    // used up this run's turn.
    signIn(account, 1);
    EXPECT_FALSE(check(account));  // once per run
    EXPECT_TRUE(server.requests().empty());
  }
  {
    // A new account object counts as a new run, so its check is available again.
    AmbrelAccount account(context());
    signIn(account, 59);
    server.script("POST", kRefresh, ScriptedAnswer::json(200, freshSession("at-l-2Pq", "rt-l-5Wn")));
    EXPECT_FALSE(check(account));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(account.account()->accessToken, "at-l-2Pq");
  }
  {
    AmbrelAccount account(context());
    signIn(account, 59);
    server.script("POST", kRefresh, ScriptedAnswer::json(503, "{}"));
    // A server error does not end the session: the sign-in stays, and so does the token with under
    // a minute left.
    EXPECT_FALSE(check(account));
    EXPECT_TRUE(account.account());
  }
  AmbrelAccount account(context());
  signIn(account, 59);
  server.script("POST", kRefresh, ScriptedAnswer::json(401, "{}"));
  // At launch a 401 also clears the account and the keychain, whereas a plain renewal reports it
  // and leaves the keychain alone.
  EXPECT_TRUE(check(account));
  EXPECT_FALSE(account.account());
  EXPECT_FALSE(account.readKeychain());
}

TEST(AmbrelRefreshLockTest, TimesAreWrittenWithAPointAndReadBackExactly) {
  EXPECT_EQ(AmbrelRefreshLock::timeText(1700000000), "1700000000.0");
  EXPECT_EQ(AmbrelRefreshLock::timeText(1700000000.25), "1700000000.25");
  const double now = AmbrelRefreshLock::now();
  // Compared as equal doubles, so the text must carry enough digits to restore the value exactly.
  EXPECT_EQ(AmbrelRefreshLock::parseTime(AmbrelRefreshLock::timeText(now)), now);
  EXPECT_FALSE(AmbrelRefreshLock::parseTime("nan"));
  // The whole text must be a number; even a trailing space makes it unreadable.
  EXPECT_FALSE(AmbrelRefreshLock::parseTime("17 "));
}

TEST(AmbrelRefreshLockTest, TheFileIsPrivateAndASymlinkInItsPlaceIsNeverFollowed) {
  const std::string folder = testsupport::makeTempFolder("lock");
  AmbrelRefreshLock lock(folder);
  ASSERT_EQ(lock.tryOnce(AmbrelRefreshLock::now()), AmbrelRefreshLock::Attempt::acquired);
  // The mask drops special bits such as setgid, leaving exactly read and write for the owner.
  EXPECT_EQ(std::filesystem::status(lock.path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  lock.release();
  EXPECT_FALSE(std::filesystem::exists(lock.path()));

  const std::string target = folder + "/target";
  // As a lock of its own this time, 600 seconds old, would be broken. Getting held shows that the
  // link is not followed to read it, and both link and target are left in place.
  std::ofstream(target) << AmbrelRefreshLock::timeText(AmbrelRefreshLock::now() - 600);
  std::filesystem::create_symlink(target, lock.path());
  AmbrelRefreshLock other(folder);
  EXPECT_EQ(other.tryOnce(AmbrelRefreshLock::now()), AmbrelRefreshLock::Attempt::held);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(lock.path()));
}

TEST(AmbrelRefreshLockTest, TheRuntimeFolderComesFirstThenTheStateFolder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(runtime);
  EXPECT_EQ(AmbrelRefreshLock::standardFolder(), runtime);
  // Copied because unsetenv may invalidate the pointer from getenv, and the value is needed to
  // restore the variable for later tests.
  const std::string saved = runtime;
  ::unsetenv("XDG_RUNTIME_DIR");
  // The runtime folder is used as it is, while the state folder gets a subfolder. XDG_STATE_HOME
  // must be set as well, since a string cannot be built from a null pointer.
  EXPECT_EQ(AmbrelRefreshLock::standardFolder(), std::string(std::getenv("XDG_STATE_HOME")) + "/ambrelmusic");
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
