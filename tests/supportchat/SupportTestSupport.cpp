/*
 * Builds the surroundings in which the support model runs under test: a local server, user
 * defaults in a temporary folder, an in-memory keychain, and a clock and scheduler the test
 * controls. The context hands these to the model, which is created on first use. Network answers
 * arrive through the main queue, so tests must pump it to see a result, while delayed resends run
 * when a test fires them.
 */
#include "tests/supportchat/SupportTestSupport.h"

#include "platform/base/MainQueue.h"
#include "platform/net/HttpSession.h"
#include "platform/secure/MemoryKeychain.h"
#include "tests/support/TestFolders.h"

namespace supporttest {

// The returned hook keeps a pointer to this scheduler, which must therefore outlive the model
// using it. The cancel function shares the entry itself and marks it, leaving it in the list.
std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> RecordingScheduler::hook() {
  return [this](std::chrono::milliseconds pause, std::function<void()> task) {
    auto entry = std::make_shared<Entry>(Entry{pause, std::move(task), false});
    entries.push_back(entry);
    return std::function<void()>([entry] { entry->cancelled = true; });
  };
}

std::size_t RecordingScheduler::pending() const {
  std::size_t n = 0;
  for (std::size_t i = fired; i < entries.size(); ++i) n += entries[i]->cancelled ? 0 : 1;
  return n;
}

bool RecordingScheduler::fireNext() {
  while (fired < entries.size()) {
    // The index moves on before the task runs, so a task that schedules another or asks what is
    // pending no longer counts itself. Holding a shared pointer keeps the entry valid if the list
    // grows meanwhile.
    auto entry = entries[fired++];
    if (entry->cancelled) continue;
    // Time moves before the task, which then sees the moment it was due: a pause of 5000 takes
    // 1700000000000 to 1700000005000.
    if (clock) *clock += static_cast<double>(entry->pause.count());
    entry->task();
    return true;
  }
  return false;
}

std::vector<std::chrono::milliseconds> RecordingScheduler::pauses() const {
  std::vector<std::chrono::milliseconds> out;
  for (const auto& e : entries) out.push_back(e->pause);
  return out;
}

SupportFixture::SupportFixture() {
  restartServer();
  scheduler.clock = &clock;
  const std::string folder = testsupport::makeTempFolder("support");
  defaults = std::make_unique<base::UserDefaults>(folder + "/defaults.plist");
  AmbrelAccountContext a;
  a.keychain = std::make_shared<secure::MemoryKeychain>(std::make_shared<secure::MemoryKeychainStore>(),
                                                        std::vector<std::string>{"AMBRELTEAM.org.tolvane.Tolvane", AmbrelAccount::sharedGroup()});
  a.defaults = defaults.get();
  a.dataFolder = folder + "/data";
  a.http = std::make_shared<net::HttpSession>();
  account = std::make_unique<AmbrelAccount>(std::move(a));
}

SupportFixture::~SupportFixture() {
  // The model goes first, while the defaults, account and scheduler it points to still exist.
  model_.reset();
  // Answers still queued for the dropped model find it gone.
  base::MainQueue::shared().runPending();
}

AmbrelSupportContext SupportFixture::context() {
  AmbrelSupportContext c;
  c.defaults = defaults.get();
  c.http = std::make_shared<net::HttpSession>();
  c.account = account.get();
  // Settings and clock are read through the fixture at each call, so a test can change them after
  // the model was made.
  c.settings = [this] { return settings; };
  c.now = [this] { return clock; };
  c.after = scheduler.hook();
  c.appVersion = "2.3.1";
  c.buildVersion = "417";
  return c;
}

AmbrelSupport& SupportFixture::model() {
  if (!model_) model_ = std::make_unique<AmbrelSupport>(context());
  return *model_;
}

AmbrelSupport& SupportFixture::relaunch() {
  model_.reset();
  // Leftover answers run while no model exists, so they cannot mix with the new model's work.
  base::MainQueue::shared().runPending();
  return model();
}

void SupportFixture::signIn(const std::string& email) {
  AmbrelAccountInfo info;
  info.id = "acct-1";
  info.name = "Ada Player";
  info.email = email;
  info.method = "email";
  account->setAccount(info);
}

bool SupportFixture::pumpUntil(const std::function<bool()>& done) {
  return base::MainQueue::shared().runUntil(done, std::chrono::seconds(10));
}

void SupportFixture::linger() {
  base::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
}

void SupportFixture::restartServer() {
  // Assigning alone would construct the new server before destroying the old one.
  server.reset();
  server = std::make_unique<testsupport::AccountTestServer>(kHost);
  server->setDefault("POST", "report", testsupport::ScriptedAnswer::json(200, "{}"));
}

bool SupportFixture::sendAndSettle(const std::string& text) {
  // A message waiting for a resend stays in the sending state, so one more pending entry than
  // before also counts as settled. A message no longer in the list ends the wait too.
  const std::size_t waiting = scheduler.pending();
  if (!model().send(text)) return false;
  const double id = last().id;
  return pumpUntil([&] {
    for (const auto& m : model().messages())
      if (m.id == id) return m.state != AmbrelSupportMessage::State::sending || scheduler.pending() > waiting;
    return true;
  });
}

std::optional<std::string> SupportFixture::storedHistory() const {
  const auto value = defaults->object(AmbrelSupport::kHistoryKey);
  if (!value || !value->data()) return std::nullopt;
  return std::string(value->data()->begin(), value->data()->end());
}

void SupportFixture::storeHistory(const std::string& data) {
  defaults->set(AmbrelSupport::kHistoryKey, base::Data(data.begin(), data.end()));
}

}  // namespace supporttest
