/*
 * Tests the ALSA MIDI back end, mostly against a fake sequencer that can plug and unplug clients,
 * play notes and fail on demand. The fixture fills the fake with clients, hands it to the services
 * and records the changes and input they report. Those reports arrive on the services' own thread,
 * so the tests poll for an expected state and read copies taken under a lock. The last two tests
 * go through the real sequencer opening, and each skips itself where the machine does not suit it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "FakeAlsaSequencer.h"
#include "platform/base/HostClock.h"
#include "platform/base/ThreadNames.h"
#include "platform/midi/AlsaMidiServices.h"
#include "platform/midi/InProcessMidiServices.h"
#include "platform/midikit/MidiDeviceManager.h"
#include "wrenlow/WRLLog.h"

namespace {

using namespace std::chrono_literals;
using midi::alsa::Address;
using midi::alsa::FakeAlsaSequencer;
using midi::alsa::SeqEvent;
using midi::alsa::SeqEventType;
using Bytes = std::vector<std::uint8_t>;
constexpr unsigned kDevicePort = FakeAlsaSequencer::kDevicePort;

// Both read and write access are asked for, so a device node this user may not open counts as no
// sequencer.
bool haveSequencer() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

// Polls until the condition holds or the limit passes, and returns as soon as it is met. The
// condition is tested at least once, and runs on the calling thread, so it has to do its own
// locking.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The channel stays at its default, so note 60 arrives as the bytes 0x90, 60, 100.
SeqEvent noteOn(std::uint8_t note) {
  SeqEvent e;
  e.type = SeqEventType::NoteOn;
  e.note = note;
  e.velocity = 100;
  return e;
}

// A client with a card number and one two-way port, numbered 0. Its address is therefore the
// client number and 0, as in {20, 0}.
midi::alsa::ClientInfo keyboard(int client, const std::string& name = "Keystation", int card = 1) {
  return {client, name, card, false, {{0, name + " MIDI 1", kDevicePort}}};
}

// Each test fills before if it needs clients from the outset, calls start, and then acts through
// seq and checks through services. The mutex guards changes and input, which the handlers fill
// from another thread.
class AlsaMidiServicesFake : public testing::Test {
 protected:
  void start(bool withQueue = true) {
    auto fake = std::make_unique<FakeAlsaSequencer>();
    // Kept as a plain pointer because the services take ownership in the call below; it is good
    // for as long as they exist.
    seq = fake.get();
    // The queue is removed and the clients plugged in before the services are made, so the
    // services find this state when they open.
    if (!withQueue) seq->withoutQueue();
    for (auto& c : before) seq->plug(c, false);
    std::string error;
    services = midi::makeAlsaMidiServices(std::move(fake), &error);
    ASSERT_TRUE(services) << error;
    services->setChangeHandler([this](const midi::Change& c) {
      std::lock_guard lock(mutex);
      changes.push_back(c);
    });
    services->setInputHandler([this](midi::EndpointRef source, const midi::PacketList& packets) {
      std::lock_guard lock(mutex);
      // Packets are stored one by one with their source, so a test can count packets however they
      // were grouped for delivery.
      for (const auto& p : packets) input.push_back({source, p});
    });
  }
  std::vector<midi::Change> changesSoFar() {
    // The lock is held just for the copy; the caller can then look through it while new changes
    // arrive.
    std::lock_guard lock(mutex);
    return changes;
  }
  std::vector<std::pair<midi::EndpointRef, midi::Packet>> inputSoFar() {
    std::lock_guard lock(mutex);
    return input;
  }
  midi::DeviceDescription deviceNamed(const std::string& name) {
    for (const auto& d : services->devices())
      if (d.name == name) return d;
    // An unknown name gives an empty description. Tests that wait for a device check its entities
    // for emptiness, and must do so before indexing into them.
    return {};
  }

  // Has to be filled before start, which reads it once.
  std::vector<midi::alsa::ClientInfo> before;
  FakeAlsaSequencer* seq = nullptr;
  std::mutex mutex;
  std::vector<midi::Change> changes;
  std::vector<std::pair<midi::EndpointRef, midi::Packet>> input;
  // Last, so it is destroyed first: its receive thread fills the lists above.
  std::unique_ptr<midi::MidiServices> services;
};

TEST_F(AlsaMidiServicesFake, HardwareClientsAreDevicesAndProgramsPortsVirtualEndpoints) {
  using namespace midi::alsa;
  // Of the keyboard's four ports two should remain: the two-way one and the write-only one. The
  // third is marked as not exported and the fourth lacks the subscription bits. Midi Through has
  // no card and is not a program, so it should appear in neither list.
  before = {{20, "Keystation", 1, false,
             {{0, "Keystation MIDI 1", kDevicePort},
              {1, "Keystation DIN", CapWrite | CapSubsWrite},
              {2, "Hidden", kDevicePort | CapNoExport},
              {3, "Unsubscribable", CapRead | CapWrite}}},
            {14, "Midi Through", -1, false, {{0, "Midi Through Port-0", kDevicePort}}},
            {129, "Sequencer", -1, true, {{0, "Seq Out", CapRead | CapSubsRead}}}};
  start();
  const auto devices = services->devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Keystation");
  EXPECT_EQ(devices[0].model, "Card 1");
  ASSERT_EQ(devices[0].entities.size(), 2u);
  EXPECT_EQ(devices[0].entities[0].sources.size(), 1u);
  EXPECT_EQ(devices[0].entities[0].destinations.size(), 1u);
  // A port that both reads and writes is one ALSA address, so its source and destination share a
  // handle.
  EXPECT_EQ(devices[0].entities[0].sources[0].ref, devices[0].entities[0].destinations[0].ref);
  EXPECT_TRUE(devices[0].entities[1].sources.empty());
  EXPECT_EQ(devices[0].entities[1].destinations[0].name, "Keystation DIN");
  const auto virtuals = services->virtualEndpoints();
  ASSERT_EQ(virtuals.size(), 1u);
  EXPECT_EQ(virtuals[0].name, "Seq Out");

  // Our input port hears the announce port and stamps what arrives.
  const int in = seq->portNamed("Tolvane Input");
  // portNamed gives -1 for a name it does not find, so this also guards the index below.
  ASSERT_GE(in, 0);
  EXPECT_TRUE(seq->ownPorts()[in].stamped);
  EXPECT_TRUE(seq->subscriptions().count({in, Address{kSystemClient, kAnnouncePort}}));
}

TEST_F(AlsaMidiServicesFake, TwinsKeepTheirIdentitiesWhenTheFirstIsUnpluggedAndComesBack) {
  // Two clients alike in name, card and ports; just their client numbers differ.
  before = {keyboard(20), keyboard(21)};
  start();
  const auto devices = services->devices();
  ASSERT_EQ(devices.size(), 2u);
  const auto first = devices[0].uniqueId, second = devices[1].uniqueId;
  EXPECT_NE(first, second);

  // Removing the first twin is the hard case: an identity taken from the position in the list
  // would now pass to the second.
  seq->unplug(20);
  ASSERT_TRUE(eventually([&] { return services->devices().size() == 1; }));
  EXPECT_EQ(services->devices()[0].uniqueId, second);  // the one still plugged in is still the second
  // It comes back as client 24 and is listed after the twin that stayed, but gets its old identity
  // because that is the one left free.
  seq->plug(keyboard(24));
  ASSERT_TRUE(eventually([&] { return services->devices().size() == 2; }));
  EXPECT_EQ(services->devices()[0].uniqueId, second);
  EXPECT_EQ(services->devices()[1].uniqueId, first);  // the first, back on another number
}

TEST_F(AlsaMidiServicesFake, APlugIsOneChangeOnceItSettlesAndAQuickReplugIsARemovalAndAnAddition) {
  start();
  seq->plug({20, "Synth", 2, false, {{0, "Synth A", kDevicePort}, {1, "Synth B", kDevicePort}}});
  ASSERT_TRUE(eventually([&] { return changesSoFar().size() == 1; }));
  // Long enough for a second report to show up if the two ports were announced as changes of their
  // own.
  std::this_thread::sleep_for(300ms);  // the port announcements after the client's add nothing
  auto seen = changesSoFar();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, midi::ChangeKind::DeviceAdded);
  EXPECT_EQ(seen[0].device.entities.size(), 2u);
  // Kept to show later that the handle changes on a replug while the unique id does not.
  const auto firstRef = seen[0].device.entities[0].sources[0].ref;

  seq->plug({130, "Looper", -1, true, {{0, "Looper Out", kDevicePort}}});
  ASSERT_TRUE(eventually([&] { return changesSoFar().size() == 2; }));
  EXPECT_EQ(changesSoFar()[1].kind, midi::ChangeKind::VirtualEndpointAdded);

  // Out and in again at the same number before the list settles: the old
  // handles are gone, the device is told as removed and added again.
  seq->unplug(20);
  seq->plug({20, "Synth", 2, false, {{0, "Synth A", kDevicePort}, {1, "Synth B", kDevicePort}}});
  // Two changes so far plus a removal and an addition make four. Reporting nothing, because the
  // list looks the same as before, would leave clients holding dead handles.
  ASSERT_TRUE(eventually([&] { return changesSoFar().size() == 4; }));
  seen = changesSoFar();
  EXPECT_EQ(seen[2].kind, midi::ChangeKind::DeviceRemoved);
  EXPECT_EQ(seen[3].kind, midi::ChangeKind::DeviceAdded);
  // A new handle marks the new connection, while the unique id lets a saved setup recognise the
  // same device.
  EXPECT_NE(seen[3].device.entities[0].sources[0].ref, firstRef);
  EXPECT_EQ(seen[3].device.uniqueId, seen[0].device.uniqueId);

  seq->unplug(20);
  seq->unplug(130);
  // One removal for the device and one for the program's endpoint bring the total to six.
  ASSERT_TRUE(eventually([&] { return changesSoFar().size() == 6; }));
  EXPECT_TRUE(services->devices().empty());
  EXPECT_TRUE(services->virtualEndpoints().empty());
}

TEST_F(AlsaMidiServicesFake, SubscriptionsFollowConnectionsAndInputNamesItsSource) {
  before = {keyboard(20), keyboard(21, "Oxygen", 2)};
  start();
  const int in = seq->portNamed("Tolvane Input");
  const auto keys = deviceNamed("Keystation").entities[0].sources[0].ref;
  std::string error;
  ASSERT_TRUE(services->connectSource(keys, &error)) << error;
  // Subscriptions are pairs of our own port and the address it listens to.
  EXPECT_TRUE(seq->subscriptions().count({in, Address{20, 0}}));
  EXPECT_TRUE(services->connectSource(keys, &error));  // already connected

  // play returns true when a subscription carries the note to us, and false once it is gone, as
  // checked after the disconnect below.
  ASSERT_TRUE(seq->play({20, 0}, noteOn(60)));
  ASSERT_TRUE(eventually([&] { return inputSoFar().size() == 1; }));
  // The handler is given the same handle that was connected, so input can be matched to its source
  // without knowing ALSA addresses.
  EXPECT_EQ(inputSoFar()[0].first, keys);
  EXPECT_EQ(inputSoFar()[0].second.bytes, (Bytes{0x90, 60, 100}));

  services->disconnectSource(keys);
  EXPECT_FALSE(seq->subscriptions().count({in, Address{20, 0}}));
  EXPECT_FALSE(seq->play({20, 0}, noteOn(61)));

  // The fake takes a negative errno, as ALSA calls return it; the services turn it into the
  // system's text for that error.
  seq->failConnect({21, 0}, -EPERM);
  EXPECT_FALSE(services->connectSource(deviceNamed("Oxygen").entities[0].sources[0].ref, &error));
  EXPECT_EQ(error, std::strerror(EPERM));
  // A handle that was never given out must be refused.
  EXPECT_FALSE(services->connectSource(12345, &error));
}

// Looks the thread up by name among those of this process, which shows whether it really ended and
// not just whether it went quiet.
bool receiveThreadRuns() {
  const auto names = base::threadNamesOfThisProcess();
  return std::find(names.begin(), names.end(), base::kMidiReceiveThreadName) != names.end();
}

// At the end of the run nothing may reach a handler whose owners are being
// torn down: shutdown waits for the delivery in flight and ends the thread.
TEST_F(AlsaMidiServicesFake, ShutdownWaitsForTheInputInFlightAndEndsTheReceiveThread) {
  before = {keyboard(20)};
  start();
  // Counted on the receive thread and read here, hence atomic. Two counters tell a delivery that
  // has begun from one that is done.
  std::atomic<int> entered{0}, finished{0};
  services->setInputHandler([&](midi::EndpointRef, const midi::PacketList&) {
    ++entered;
    // Keeps the delivery running long enough for shutdown to be called in the middle of it.
    std::this_thread::sleep_for(100ms);
    ++finished;
  });
  std::string error;
  ASSERT_TRUE(services->connectSource(deviceNamed("Keystation").entities[0].sources[0].ref, &error)) << error;
  ASSERT_TRUE(seq->play({20, 0}, noteOn(60)));
  // Shutdown must not be called before the handler has been entered, or there would be nothing in
  // flight to wait for.
  ASSERT_TRUE(eventually([&] { return entered == 1; }));
  EXPECT_TRUE(receiveThreadRuns());

  services->shutdown();
  // Read straight after shutdown and without polling: the handler uses locals of this test, so it
  // has to be done by the time shutdown returns.
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(receiveThreadRuns());
  // The result does not matter here; what counts is that the handler is not entered again.
  seq->play({20, 0}, noteOn(61));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(entered, 1);
  services->shutdown();  // a second time changes nothing
}

TEST_F(AlsaMidiServicesFake, SendsReachTheirAddressAtTheirTimeAndReportErrors) {
  before = {keyboard(20), keyboard(21, "Oxygen", 2)};
  start();
  const int out = seq->portNamed("Tolvane Output");
  const auto keys = deviceNamed("Keystation").entities[0].destinations[0].ref;
  std::string error;
  const std::uint64_t later = base::hostTimeNow() + 500'000'000;
  // The first packet has time 0, so it goes out at once. Its five bytes hold two note-ons, the
  // second, 64 at 90, relying on running status. With the note-off held back for later, two events
  // are expected now and three in the end.
  ASSERT_TRUE(services->send(keys, {{0, {0x90, 60, 100, 64, 90}}, {later, {0x80, 60, 0}}}, &error)) << error;
  auto sent = seq->outputs();
  ASSERT_EQ(sent.size(), 2u);  // the later one waits for its time
  EXPECT_EQ(sent[0].port, out);
  EXPECT_EQ(sent[0].destination, (Address{20, 0}));
  EXPECT_EQ(sent[1].event.note, 64);
  ASSERT_TRUE(eventually([&] { return seq->outputs().size() == 3; }));
  EXPECT_EQ(seq->outputs()[2].event.type, SeqEventType::NoteOff);
  // Read after the event has been seen, so a note-off sent too early fails here.
  EXPECT_GE(base::hostTimeNow(), later);

  // Only the second keyboard's address fails, and the send has to report that error as text.
  seq->failOutput({21, 0}, -EAGAIN);
  EXPECT_FALSE(services->send(deviceNamed("Oxygen").entities[0].destinations[0].ref, {{0, {0x90, 1, 1}}}, &error));
  EXPECT_EQ(error, std::strerror(EAGAIN));
}

TEST_F(AlsaMidiServicesFake, ASendForAnUnpluggedDeviceNeverReachesTheNextOneOnItsNumber) {
  before = {keyboard(20)};
  start();
  // This handle stands for the keyboard plugged in now. The address behind it, {20, 0}, is about
  // to belong to another device.
  const auto keys = deviceNamed("Keystation").entities[0].destinations[0].ref;
  std::string error;
  // One send still waiting for its time when the keyboard goes.
  const std::uint64_t due = base::hostTimeNow() + 1'000'000'000;
  ASSERT_TRUE(services->send(keys, {{due, {0x90, 60, 100}}}, &error));
  seq->unplug(20);
  // The newcomer takes the same client number and port, so the address alone can't tell the two
  // apart.
  seq->plug(keyboard(20, "Oxygen", 2));
  ASSERT_TRUE(eventually([&] { return !deviceNamed("Oxygen").entities.empty(); }));
  // A send through the old handle is refused at once, even though its address exists again.
  EXPECT_FALSE(services->send(keys, {{0, {0x90, 62, 100}}}, &error));
  while (base::hostTimeNow() < due + 100'000'000) std::this_thread::sleep_for(10ms);
  // Checked after the due time plus a margin, so the waiting note had every chance to go out if it
  // had not been dropped.
  EXPECT_TRUE(seq->outputs().empty());
  // The device now on that number is reached through its own handle.
  EXPECT_TRUE(services->send(deviceNamed("Oxygen").entities[0].destinations[0].ref, {{0, {0x90, 64, 100}}}, &error));
  // Exactly one event in total: the one sent through the new handle.
  EXPECT_EQ(seq->outputs().size(), 1u);
}

TEST_F(AlsaMidiServicesFake, InputCarriesTheTimeItReachedThePortNotTheTimeItWasRead) {
  before = {keyboard(20)};
  start();
  ASSERT_TRUE(services->connectSource(deviceNamed("Keystation").entities[0].sources[0].ref, nullptr));
  // How far back the fake dates the event, to imitate a note that waited before being read.
  const std::uint64_t ago = 40'000'000;
  const std::uint64_t played = base::hostTimeNow();
  ASSERT_TRUE(seq->play({20, 0}, noteOn(60), ago));
  // The event reached the port `ago` before the sequencer queued it, somewhere
  // between these two readings however long a loaded machine takes.
  const std::uint64_t queued = base::hostTimeNow();
  ASSERT_TRUE(eventually([&] { return inputSoFar().size() == 1; }));
  const std::uint64_t stamp = inputSoFar()[0].second.timeStamp;
  // A margin of 1'000'000 is allowed at each end for converting between clocks. The stamp may
  // therefore lie from played - 41'000'000 to queued - 39'000'000. A stamp taken on reading would
  // be no earlier than played and would miss the upper limit on a quick run.
  EXPECT_GE(stamp + 1'000'000, played - ago);
  EXPECT_LE(stamp, queued - ago + 1'000'000);
}

TEST_F(AlsaMidiServicesFake, WithoutAStampingQueueInputIsStampedWhenTheThreadWakesAndItIdlesOtherwise) {
  before = {keyboard(20)};
  start(false);
  ASSERT_TRUE(services->connectSource(deviceNamed("Keystation").entities[0].sources[0].ref, nullptr));
  const int waits = seq->waits();
  std::this_thread::sleep_for(200ms);
  // A thread that woke every 10 ms would add about 20 waits in these 200 ms.
  EXPECT_LE(seq->waits() - waits, 2);  // asleep, not polling
  const std::uint64_t played = base::hostTimeNow();
  ASSERT_TRUE(seq->play({20, 0}, noteOn(60)));
  ASSERT_TRUE(eventually([&] { return inputSoFar().size() == 1; }));
  // No margin is needed here: without the queue the stamp comes from the same host clock as the
  // two readings around it.
  EXPECT_GE(inputSoFar()[0].second.timeStamp, played);
  EXPECT_LE(inputSoFar()[0].second.timeStamp, base::hostTimeNow());
}

// A plug makes the back end list every client again; a note played meanwhile
// never waits for that list.
TEST_F(AlsaMidiServicesFake, InputArrivesWhileARescanWaitsForTheClientList) {
  before = {keyboard(20)};
  start();
  ASSERT_TRUE(services->connectSource(deviceNamed("Keystation").entities[0].sources[0].ref, nullptr));
  // The count before the plug, so that the wait below sees the new listing begin and not an
  // earlier one.
  const int listings = seq->listings();
  // Makes the next listing block until it is released, so the rescan is still under way when the
  // note is played.
  seq->holdListing(true);
  seq->plug(keyboard(21, "Oxygen", 2));
  ASSERT_TRUE(eventually([&] { return seq->listings() > listings; }));
  ASSERT_TRUE(seq->play({20, 0}, noteOn(60)));
  // A failure here does not end the test, so the listing is still released afterwards.
  EXPECT_TRUE(eventually([&] { return inputSoFar().size() == 1; }, 1000ms));
  seq->holdListing(false);
  // The rescan has to complete once released, and the new keyboard must appear.
  EXPECT_TRUE(eventually([&] { return !deviceNamed("Oxygen").entities.empty(); }));
}

// What the handler's owner needs may go once the handler is replaced.
TEST_F(AlsaMidiServicesFake, ReplacingTheInputHandlerWaitsForADeliveryInFlight) {
  before = {keyboard(20)};
  start();
  // Written by the handler on the receive thread. They are locals, so no delivery may still use
  // them once the handler has been replaced.
  std::atomic<bool> entered{false}, finished{false};
  services->setInputHandler([&](midi::EndpointRef, const midi::PacketList&) {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  ASSERT_TRUE(services->connectSource(deviceNamed("Keystation").entities[0].sources[0].ref, nullptr));
  ASSERT_TRUE(seq->play({20, 0}, noteOn(60)));
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  // Called while the handler sleeps. It must not return until that delivery is over, which the
  // next line checks without waiting.
  services->setInputHandler({});
  EXPECT_TRUE(finished);
}

TEST_F(AlsaMidiServicesFake, AVirtualDestinationIsAPortOtherProgramsWriteTo) {
  start();
  std::atomic<int> received{0};
  std::string error;
  const auto ref = services->createVirtualDestination("Tolvane", [&](const midi::PacketList& p) {
    // Counts only a delivery of exactly one packet with exactly these bytes, so a split or altered
    // message would let the wait below run out.
    if (p.size() == 1 && p[0].bytes == Bytes{0x90, 60, 100}) ++received;
  }, &error);
  // A handle of 0 means that creation failed, and the reason is in error.
  ASSERT_NE(ref, 0u) << error;
  const int port = seq->portNamed("Tolvane");
  ASSERT_GE(port, 0);
  // Other programs may write to the port and subscribe to do so, but cannot read from it.
  EXPECT_EQ(seq->ownPorts()[port].capability, midi::alsa::CapWrite | midi::alsa::CapSubsWrite);
  seq->writeTo(port, {129, 0}, noteOn(60));
  ASSERT_TRUE(eventually([&] { return received == 1; }));
  services->disposeVirtualDestination(ref);
  // Disposal takes the port away at once, so no wait is needed here.
  EXPECT_EQ(seq->portNamed("Tolvane"), -1);
}

TEST(AlsaMidiServicesTest, OpensTheSequencerAndMakesAVirtualDestination) {
  if (!haveSequencer()) GTEST_SKIP() << "/dev/snd/seq is missing: no ALSA sequencer on this machine";
  std::string error;
  auto services = midi::openAlsaMidiServices(&error);
  ASSERT_TRUE(services) << error;
  EXPECT_EQ(services->backEndName(), "ALSA sequencer");
  EXPECT_NE(services->outputPort(), 0u);
  // Which devices exist depends on the machine, so the list may be empty; just their names are
  // checked.
  for (const auto& d : services->devices()) EXPECT_FALSE(d.name.empty());
  const auto ref = services->createVirtualDestination("Tolvane", [](const midi::PacketList&) {}, &error);
  EXPECT_NE(ref, 0u) << error;
  services->disposeVirtualDestination(ref);
}

// The counterpart of the test before it: a given machine runs one of the two and skips the other.
TEST(AlsaMidiServicesTest, WithoutASequencerTheAppRunsOnWithoutDevicesAndSaysSoOnce) {
  if (haveSequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  std::string error;
  EXPECT_EQ(midi::openAlsaMidiServices(&error), nullptr);
  EXPECT_NE(error.find("cannot open the ALSA sequencer"), std::string::npos) << error;

  std::vector<std::string> lines;
  // Set before the manager is first asked for below, because creating it is expected to log the
  // message.
  WRLLog::shared().setLineObserver([&](int, const std::string& line) { lines.push_back(line); });
  auto& manager = MidiDeviceManager::shared();
  // Asking a second time must not log again, so a single line is expected.
  MidiDeviceManager::shared();
  // The observer refers to the local list of lines, so it has to be removed before that list goes
  // away.
  WRLLog::shared().setLineObserver({});
  // With no sequencer the manager still has a back end that answers calls; it just offers no
  // devices.
  EXPECT_EQ(manager.services()->backEndName(), "in-process");
  EXPECT_TRUE(manager.availableDevices().empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("running without MIDI devices"), std::string::npos) << lines[0];
}

}  // namespace
