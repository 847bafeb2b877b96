/*
 * Runs MidiDeviceManager and MidiVirtualDestination against in-process MIDI services that a test
 * fills with devices and plays into. Input goes from the services through the manager to the
 * handler, on the thread that pushed it, whereas device notifications wait in the main queue until
 * a test pumps it. A handler stays connected until its token group is given to disconnect. Several
 * tests use a second thread and short sleeps to hold a delivery open while its handler is taken
 * away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/records/QMSMIDIDeviceInfo.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "platform/midikit/MidiVirtualDestination.h"

namespace {

using namespace std::chrono_literals;
using midi::InProcessMidiServices;

class MidiDeviceManagerTest : public testing::Test {
 protected:
  // The shared manager follows the installed services, so new ones per test mean no devices or
  // handlers are left from the test before. Call MidiDeviceManager::shared() only after this.
  void SetUp() override { midi::installServices(services); }

  // One entity with one source and one destination, which is why the tests index
  // entities[0].sources[0] and destinations[0]. Two calls with the same name describe identical
  // devices.
  static InProcessMidiServices::DeviceLayout keystation(const std::string& name = "Keystation 49") {
    return {name, "M-Audio", std::nullopt, {{"Port 1", {name + " MIDI 1"}, {name + " MIDI 1"}}}};
  }
  // Runs what is queued for the main thread, on the calling test thread. Notifications are seen
  // only after this.
  void pump() { base::MainQueue::shared().runPending(); }

  std::shared_ptr<InProcessMidiServices> services = std::make_shared<InProcessMidiServices>();
};

TEST_F(MidiDeviceManagerTest, ABatchReachesTheHandlerOnTheReceiveThreadWithItsSource) {
  auto& manager = MidiDeviceManager::shared();
  // The description holds the refs by which a test pushes input and reads what was sent, while the
  // manager's own objects come from availableDevices().
  const auto described = services->addDevice(keystation());
  auto devices = manager.availableDevices();
  ASSERT_EQ(devices.size(), 1u);

  std::vector<std::pair<std::shared_ptr<MidiSourceEndpoint>, MidiCommandList>> got;
  std::thread::id calledOn;
  // The handler writes these locals on the receiver thread without a lock; the test reads them
  // only after join.
  auto tokens = manager.connectDevice(devices[0], nullptr, [&](const auto& source, const MidiCommandList& commands) {
    calledOn = std::this_thread::get_id();
    got.push_back({source, commands});
  });
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->size(), 1u);

  // Nothing pumps the main queue: played notes never wait for the main thread.
  const auto ref = described.entities[0].sources[0].ref;
  std::thread::id receiverId;
  std::thread receiver([&] {
    receiverId = std::this_thread::get_id();
    // One packet stamped 55 with five bytes: note 60 at velocity 100, then note 62 at velocity 90
    // without a status byte of its own. Both commands must carry 55.
    services->pushToSource(ref, {{55, {0x90, 60, 100, 62, 90}}});
  });
  receiver.join();
  EXPECT_EQ(calledOn, receiverId);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].first->isEqual(*devices[0]->sources()[0]));
  ASSERT_EQ(got[0].second.size(), 2u);  // running status read
  EXPECT_EQ(got[0].second[1]->as<MidiNoteOnCommand>()->note(), 62);
  EXPECT_EQ(got[0].second[1]->timeStamp(), 55u);
  manager.disconnect(*tokens);
}

TEST_F(MidiDeviceManagerTest, HandlersComeAndGoByToken) {
  auto& manager = MidiDeviceManager::shared();
  const auto described = services->addDevice(keystation());
  const auto ref = described.entities[0].sources[0].ref;
  auto device = manager.availableDevices()[0];
  int first = 0, second = 0;
  auto a = manager.connectDevice(device, nullptr, [&](auto&, auto&) { ++first; });
  // Both handlers share the one source, and the services are expected to stay connected to it
  // until the last of them goes.
  auto b = manager.connectDevice(device, nullptr, [&](auto&, auto&) { ++second; });
  ASSERT_TRUE(a && b);
  EXPECT_EQ(manager.handlerCount(ref), 2u);

  services->pushToSource(ref, {{0, {0xB0, 7, 100}}});
  manager.disconnect(*a);
  services->pushToSource(ref, {{0, {0xB0, 7, 101}}});
  // The first handler saw only the push before its disconnect, the second saw both.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(services->isConnected(ref));

  manager.disconnect(*b);
  EXPECT_EQ(manager.handlerCount(ref), 0u);
  EXPECT_FALSE(services->isConnected(ref));
  // With nobody connected the push reports false, so nothing was delivered.
  EXPECT_FALSE(services->pushToSource(ref, {{0, {0xB0, 7, 100}}}));
}

// A handler's owner may go once disconnect returns: a delivery that had
// already begun is waited for, and one that disconnects itself is not.
TEST_F(MidiDeviceManagerTest, DisconnectWaitsForADeliveryInFlightButNotForItsOwn) {
  auto& manager = MidiDeviceManager::shared();
  const auto described = services->addDevice(keystation());
  const auto ref = described.entities[0].sources[0].ref;
  auto device = manager.availableDevices()[0];
  // `entered` tells that the delivery has begun, `release` lets it go on, and `finished` is set as
  // its last act.
  std::atomic<bool> entered{false}, release{false}, finished{false};
  auto slow = manager.connectDevice(device, nullptr, [&](auto&, auto&) {
    entered = true;
    while (!release) std::this_thread::sleep_for(1ms);
    // Keeps the delivery running a little after the release, so a disconnect that returned too
    // early would find `finished` still false.
    std::this_thread::sleep_for(20ms);
    finished = true;
  });
  ASSERT_TRUE(slow);
  std::thread receiver([&] { services->pushToSource(ref, {{0, {0x90, 60, 100}}}); });
  // Waits about two seconds at the least before giving up. Disconnecting before the handler has
  // begun would test nothing.
  for (int i = 0; i < 2000 && !entered; ++i) std::this_thread::sleep_for(1ms);
  if (!entered) {
    // FAIL returns from the test, and destroying a thread that was not joined ends the whole
    // program.
    receiver.join();
    FAIL() << "the delivery runs on the pushing thread";
  }
  // The release must come from another thread, because this one is blocked in disconnect. The
  // delay gives disconnect time to start waiting.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release = true;
  });
  manager.disconnect(*slow);
  EXPECT_TRUE(finished);
  receiver.join();
  releaser.join();

  std::optional<MidiDeviceManager::TokenGroup> self;
  int calls = 0;
  // The handler reads `self` when it is called, not when it is made, so the assignment must be
  // complete before the push below.
  self = manager.connectDevice(device, nullptr, [&](auto&, auto&) {
    ++calls;
    // If disconnect waited for this delivery as well, it would wait for itself, and the join below
    // would never return.
    manager.disconnect(*self);
  });
  ASSERT_TRUE(self);
  std::thread other([&] { services->pushToSource(ref, {{0, {0x90, 60, 100}}}); });
  other.join();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(manager.handlerCount(ref), 0u);
}

TEST_F(MidiDeviceManagerTest, ADeviceWithoutSourcesGivesNoTokens) {
  auto& manager = MidiDeviceManager::shared();
  // The only entity has an empty source list and one destination, so there is nothing to listen
  // to.
  services->addDevice({"Sound Module", std::nullopt, std::nullopt, {{"In", {}, {"Sound Module In"}}}});
  std::string error;
  EXPECT_FALSE(manager.connectDevice(manager.availableDevices()[0], &error, [](auto&, auto&) {}));
  EXPECT_FALSE(error.empty());
}

TEST_F(MidiDeviceManagerTest, TheSharedManagerFollowsTheInstalledServicesAndKeepsOnlineDevicesWhole) {
  auto& first = MidiDeviceManager::shared();
  EXPECT_EQ(first.services(), services);
  services->addDevice(keystation());
  // A destination taken from a list that is dropped at once still knows its device.
  auto destination = first.availableDevices()[0]->destinations()[0];
  ASSERT_TRUE(destination->device());
  // The same object, although availableDevices() is asked a second time and the first list is
  // gone.
  EXPECT_EQ(destination->device(), first.availableDevices()[0]);

  auto other = std::make_shared<InProcessMidiServices>();
  midi::installServices(other);
  // shared() must be asked again after an install: it now answers with the manager of the new
  // services.
  EXPECT_EQ(MidiDeviceManager::shared().services(), other);
  EXPECT_TRUE(MidiDeviceManager::shared().availableDevices().empty());
  // The replaced manager tells of nothing more.
  int posted = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserver(MidiDeviceAdded, nullptr,
                                                                     [&](const base::Notification&) { ++posted; });
  // The device goes into the replaced services. The pump after it gives a wrongly queued
  // notification the chance to arrive before the count is checked.
  services->addDevice(keystation("Oxygen"));
  pump();
  EXPECT_EQ(posted, 0);
  // The observer holds a reference to `posted`, so it must go before that variable does.
  base::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MidiDeviceManagerTest, PlugAndUnplugPostNotificationsOnTheMainThread) {
  // Called so that a manager for these services is there before the first change below; the
  // reference itself is not needed.
  auto& manager = MidiDeviceManager::shared();
  (void)manager;
  std::vector<std::pair<std::string, std::string>> seen;  // (notification, device name)
  auto& center = base::NotificationCenter::defaultCenter();
  auto observe = [&](const char* name) {
    return center.addObserver(name, nullptr, [&](const base::Notification& n) {
      EXPECT_TRUE(base::MainQueue::isMainThread());
      std::string device;
      auto it = n.userInfo.find(MidiDeviceKey);
      // Without a device in the notification the name stays empty, as expected for the virtual
      // endpoint.
      if (it != n.userInfo.end()) device = std::any_cast<std::shared_ptr<MidiDevice>>(it->second)->displayName();
      seen.push_back({n.name, device});
    });
  };
  const std::vector<base::NotificationCenter::Token> tokens{observe(MidiDeviceAdded), observe(MidiDeviceRemoved),
                                                           observe(MidiVirtualEndpointAdded)};
  const auto d = services->addDevice(keystation());
  services->removeDevice(d.ref);
  services->addVirtualEndpoint("Sequencer Out");
  // All three changes are made before the queue runs, so this also checks that notifications keep
  // their order, and that a removed device can still be asked for its name.
  pump();
  for (auto token : tokens) center.removeObserver(token);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{MidiDeviceAdded, "Keystation 49"},
                                                                    {MidiDeviceRemoved, "Keystation 49"},
                                                                    {MidiVirtualEndpointAdded, ""}}));
}

TEST_F(MidiDeviceManagerTest, IdentityTextsSurviveAReplugAndTellTwinsApart) {
  auto& manager = MidiDeviceManager::shared();
  // Asks for the devices afresh at each call, so the texts are worked out again after a replug.
  auto guids = [&] {
    std::vector<std::string> out;
    for (const auto& d : manager.availableDevices())
      for (const auto& s : d->sources()) out.push_back(QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*s));
    return out;
  };
  const auto first = services->addDevice(keystation());
  const auto before = guids();
  services->removeDevice(first.ref);
  const auto again = services->addDevice(keystation());
  // The replugged source has a new ref, so the equal texts checked next cannot come from the ref.
  EXPECT_NE(again.entities[0].sources[0].ref, first.entities[0].sources[0].ref);
  EXPECT_EQ(guids(), before);

  services->addDevice(keystation());  // an identical twin
  const auto both = guids();
  ASSERT_EQ(both.size(), 2u);
  // The device that was there first keeps its text, and only the twin gets a different one.
  EXPECT_EQ(both[0], before[0]);
  EXPECT_NE(both[1], both[0]);
}

TEST_F(MidiDeviceManagerTest, SendsCarryTheirTimeStampsOnePacketPerStamp) {
  auto& manager = MidiDeviceManager::shared();
  const auto d = services->addDevice(keystation());
  auto destination = manager.availableDevices()[0]->destinations()[0];
  // The arguments are note, velocity, channel and time stamp. Stamps 1000, 1000 and 2000 make two
  // packets, the first holding both note-ons.
  MidiCommandList commands{std::make_shared<MidiNoteOnCommand>(60, 100, 0, 1000),
                           std::make_shared<MidiNoteOnCommand>(64, 100, 0, 1000),
                           std::make_shared<MidiNoteOffCommand>(60, 0, 0, 2000)};
  ASSERT_TRUE(manager.sendCommands(commands, destination, nullptr));
  const auto sent = services->sentTo(d.entities[0].destinations[0].ref);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].timeStamp, 1000u);
  // Six bytes: the second note repeats its status and does not rely on running status.
  EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0x90, 60, 100, 0x90, 64, 100}));
  EXPECT_EQ(sent[1].timeStamp, 2000u);
  std::string error;
  // A null destination is refused with a message, not ignored.
  EXPECT_FALSE(manager.sendCommands(commands, nullptr, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(MidiDeviceManagerTest, VirtualDestinationReceivesOnTheSendersThreadUntilReleased) {
  // Starts as true, so the later check for false can pass only if the handler ran and changed it.
  std::atomic<bool> onMain{true};
  std::atomic<int> count{0};
  MidiCommandList got;
  auto destination = MidiVirtualDestination::create("Tolvane", [&](const auto& endpoint, const MidiCommandList& c) {
    onMain = base::MainQueue::isMainThread();
    EXPECT_EQ(endpoint.displayName(), "Tolvane");
    got = c;
    ++count;
  });
  ASSERT_TRUE(destination);
  auto device = MidiDevice::deviceWithVirtualEndpoints({destination});
  // Putting the endpoint into a device also sets the way back from the endpoint to that device.
  EXPECT_EQ(destination->device(), device);

  std::thread other([&] { EXPECT_TRUE(services->sendToVirtual("Tolvane", {{9, {0x91, 48, 70}}})); });
  // `got` has no lock, so it may be read only once the sending thread has ended.
  other.join();
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(onMain);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->statusByte(), 0x91);

  destination.reset();
  device.reset();  // the device held the endpoint; with both gone the destination is withdrawn
  EXPECT_FALSE(services->sendToVirtual("Tolvane", {{0, {0x91, 48, 70}}}));
}

TEST_F(MidiDeviceManagerTest, InputWhileTheVirtualDestinationIsMadeOrReleasedReachesOnlyAWholeOne) {
  std::atomic<bool> stop{false};
  // Atomic because the handler counts on the sending thread while this thread makes and releases
  // destinations.
  std::atomic<int> wrong{0};
  // Another program keeps playing while destinations of that name come and go.
  std::thread other([&] {
    while (!stop) services->sendToVirtual("Tolvane", {{0, {0x90, 60, 100}}});
  });
  // Each destination is released at the end of its round, so creation and release both run against
  // the constant input, 300 times.
  for (int i = 0; i < 300; ++i) {
    auto destination = MidiVirtualDestination::create("Tolvane", [&](const auto& endpoint, const MidiCommandList& c) {
      if (endpoint.displayName() != "Tolvane" || c.size() != 1) ++wrong;
    });
    ASSERT_TRUE(destination);
  }
  // Set only after the last release, so that one meets running input too.
  stop = true;
  other.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(MidiDeviceManagerTest, TheLastReferenceOfAVirtualDestinationIsNeverDroppedOnTheReceiveThread) {
  // Tells on which thread what the handler captured was released.
  struct Witness {
    std::atomic<std::thread::id>* where;
    ~Witness() { *where = std::this_thread::get_id(); }
  };
  std::atomic<std::thread::id> releasedOn;
  std::atomic<bool> entered{false}, release{false};
  // The handler captures a shared pointer to this, so the shared Witness is destroyed when the
  // last copy of the handler is.
  auto witness = std::make_shared<Witness>(Witness{&releasedOn});
  auto destination = MidiVirtualDestination::create("Tolvane", [witness, &entered, &release](auto&, const auto&) {
    entered = true;
    // Bounded to 1000 short sleeps, so the delivery ends by itself even if it is not released.
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(1ms);
  });
  // Drops the test's own reference; otherwise the Witness would outlive the handler and tell
  // nothing about it.
  witness.reset();
  std::thread receiver([&] { services->sendToVirtual("Tolvane", {{0, {0x90, 60, 100}}}); });
  // Waits up to two seconds for the delivery to begin, with the main queue running meanwhile.
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return entered.load(); }, 2000ms));
  std::thread releaser([&] {
    // Gives the reset below time to begin while the handler is still held.
    std::this_thread::sleep_for(30ms);
    release = true;
  });
  destination.reset();  // while the delivery runs
  receiver.join();
  releaser.join();
  // Had the receiver thread held the last reference, its id would stand here. The joins before
  // this make sure the delivery is over.
  EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
  EXPECT_FALSE(services->sendToVirtual("Tolvane", {{0, {0x90, 60, 100}}}));
}

}  // namespace
