/*
 * Runs an audio device manager against in-process audio services and checks which devices it lists
 * and which changes it announces. Tests fill the services first, then call start(), which makes
 * the manager and runs its first scan. Later changes to the services reach the list when pump()
 * drains the main queue, or when a test calls the scan directly. A listener turns each change
 * event into two lists of uids, so expectations compare plain strings.
 */
#include "engine/QMSAudioDeviceManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/core/QMSConst.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/MainQueue.h"
#include "wrenlow/WRLEventCenter.h"
#include "wrenlow/WRLLog.h"

using namespace std::chrono_literals;

namespace {

// The name is built from the uid: "speakers" becomes "speakers name", which is the front half of
// the guid "speakers name_speakers" expected below. Tests pass an id only where they check its
// value.
audio::InProcessAudioServices::DeviceLayout layout(std::string uid, std::uint32_t outputs, std::uint32_t inputs = 0,
                                                   audio::DeviceId id = 0) {
  audio::InProcessAudioServices::DeviceLayout l;
  l.uid = uid;
  l.name = uid + " name";
  l.outputChannels = outputs;
  l.inputChannels = inputs;
  l.id = id;
  return l;
}

// Keeps the list's order, so comparisons check order as well as membership.
std::vector<std::string> uids(const QMSAudioDeviceList& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->qms_device_uid());
  return out;
}

class QMSAudioDeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_ = std::make_shared<audio::InProcessAudioServices>();
    center_ = std::make_shared<WRLEventCenter>("zezev");
    // Registered before any manager exists, so an event raised by the first scan would be recorded
    // too.
    center_->wl_listen_event_key_block(listener_, p_changed_audio_devices, [this](const WRLEvent& e) {
      auto* changes = e.wl_bag_as<QMSAudioDeviceChanges>();
      // A fatal assertion leaves only this lambda: the test is marked failed and the lookups below
      // are skipped, but the test body runs on.
      ASSERT_NE(changes, nullptr);
      events_.push_back({uids(changes->at(k_audio_device_removed)), uids(changes->at(k_audio_device_added))});
      // Once false it stays false, so a single event off the main thread is enough to fail the
      // check.
      onMainThread_ = onMainThread_ && base::MainQueue::isMainThread();
    });
  }
  // Kept out of SetUp so that a test can choose the devices the first scan finds.
  void start() {
    manager_ = std::make_shared<QMSAudioDeviceManager>(services_, center_);
    manager_->qms_initialize_audio_devices();
  }
  // A notice from the audio layer runs a scan on the main queue.
  void pump() { base::MainQueue::shared().runPending(); }

  struct Event {
    std::vector<std::string> removed, added;
  };
  std::shared_ptr<audio::InProcessAudioServices> services_;
  std::shared_ptr<WRLEventCenter> center_;
  std::shared_ptr<int> listener_ = std::make_shared<int>(0);
  std::shared_ptr<QMSAudioDeviceManager> manager_;
  std::vector<Event> events_;
  bool onMainThread_ = true;
};

TEST_F(QMSAudioDeviceManagerTest, FirstScanListsDevicesWithoutAnEvent) {
  // The id is 65543; cut to 16 bits it would read 7.
  services_->addDevice(layout("speakers", 2, 0, 0x10000 + 7));
  services_->addDevice(layout("mic", 0, 1));
  services_->addDevice(layout("interface", 4, 2));
  // With no channels either way, it belongs in the full list but in neither the output nor the
  // input list.
  services_->addDevice(layout("silent", 0, 0));
  services_->setDefaultOutput("interface");
  services_->setDefaultInput("mic");
  start();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(uids(manager_->qms_audio_devices()), (std::vector<std::string>{"speakers", "mic", "interface", "silent"}));
  EXPECT_EQ(uids(manager_->qms_audio_devices_output()), (std::vector<std::string>{"speakers", "interface"}));
  EXPECT_EQ(uids(manager_->qms_audio_devices_input()), (std::vector<std::string>{"mic", "interface"}));
  const auto list = manager_->qms_audio_devices();
  EXPECT_EQ(list[0]->qms_device_id(), 0x10000 + 7);  // ids above 65535 stay whole
  EXPECT_EQ(list[0]->guid(), "speakers name_speakers");
  EXPECT_EQ(list[2]->qms_device_och(), 4);
  EXPECT_EQ(list[2]->qms_device_ich(), 2);
  for (const auto& r : list) {
    EXPECT_EQ(r->qms_device_default_output(), r->qms_device_uid() == "interface") << r->qms_device_uid();
    EXPECT_EQ(r->qms_device_default_input(), r->qms_device_uid() == "mic") << r->qms_device_uid();
  }
}

TEST_F(QMSAudioDeviceManagerTest, PlugAndUnplugRaiseTheChangeOnTheMainThread) {
  services_->addDevice(layout("speakers", 2));
  start();
  // The change comes from a worker thread, joined before pump(), so the notice is already queued
  // when the test thread drains it.
  std::thread([&] { services_->addDevice(layout("usb", 2)); }).join();
  pump();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_TRUE(events_[0].removed.empty());
  EXPECT_EQ(events_[0].added, std::vector<std::string>{"usb"});

  services_->notifyChange();  // same devices, same order: nothing
  pump();
  EXPECT_EQ(events_.size(), 1u);

  std::thread([&] { services_->removeDevice("usb"); }).join();
  pump();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].removed, std::vector<std::string>{"usb"});
  EXPECT_TRUE(events_[1].added.empty());
  EXPECT_TRUE(onMainThread_);
  EXPECT_EQ(uids(manager_->qms_audio_devices()), std::vector<std::string>{"speakers"});
}

TEST_F(QMSAudioDeviceManagerTest, AFailedReadKeepsTheListSoTheNextScanReportsOnlyRealChanges) {
  services_->addDevice(layout("speakers", 2));
  services_->addDevice(layout("usb", 2));
  start();
  services_->failDeviceList(-EIO);
  // Called directly, so this scan needs no pump().
  manager_->qmi_updateDeviceList();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(uids(manager_->qms_audio_devices()), (std::vector<std::string>{"speakers", "usb"}));

  // Meanwhile the USB device left and another arrived; then the list reads again.
  services_->removeDevice("usb");
  services_->addDevice(layout("hdmi", 8));
  pump();  // the notices' scans still fail
  EXPECT_TRUE(events_.empty());
  services_->failDeviceList(0);
  manager_->qmi_updateDeviceList();
  // The stored speakers and usb are compared with speakers and hdmi. Had a failed scan stored an
  // empty list, speakers would also be reported as added.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].removed, std::vector<std::string>{"usb"});
  EXPECT_EQ(events_[0].added, std::vector<std::string>{"hdmi"});
}

TEST_F(QMSAudioDeviceManagerTest, AFailedDefaultReadKeepsTheListAndADefaultChangeAloneChangesNothing) {
  services_->addDevice(layout("a", 2));
  services_->addDevice(layout("b", 2));
  services_->setDefaultOutput("a");
  start();
  services_->failDefaultDevices(-EIO);
  // The device list itself still reads here; the failed default read alone must keep "c" out of
  // the stored list.
  services_->addDevice(layout("c", 2));
  pump();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(manager_->qms_audio_devices().size(), 2u);

  services_->failDefaultDevices(0);
  services_->removeDevice("c");
  pump();
  EXPECT_TRUE(events_.empty());  // same devices as stored

  services_->setDefaultOutput("b");
  services_->notifyChange();
  pump();
  EXPECT_TRUE(events_.empty());
  const auto list = manager_->qms_audio_devices();
  EXPECT_TRUE(list[0]->qms_device_default_output());  // refreshed only by a device change
  EXPECT_FALSE(list[1]->qms_device_default_output());
}

TEST_F(QMSAudioDeviceManagerTest, ADeviceWithoutAUidIsLeftOutAndLogged) {
  services_->addDevice(layout("a", 2));
  // Placed between two good devices to show that the scan goes on after skipping it. The id
  // 0x20000 is the 131072 expected in the log line.
  services_->addDevice(layout("", 2, 0, 0x20000));
  services_->addDevice(layout("b", 2));
  std::vector<std::string> lines;
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) {
    if (level == 2) lines.push_back(line);
  });
  start();
  // The observer holds a reference to the local lines, so it must be removed before the test
  // returns.
  WRLLog::shared().setLineObserver(nullptr);
  EXPECT_EQ(uids(manager_->qms_audio_devices()), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("qmi_updateDeviceList: skipping device 131072, CoreAudio error"), std::string::npos);
}

TEST_F(QMSAudioDeviceManagerTest, ListsHandedOutDoNotChangeAndAGoneManagerHearsNothing) {
  services_->addDevice(layout("a", 2));
  start();
  // Held across the next scan, to show that a list already handed out keeps its single device
  // while the manager's own grows to two.
  const auto before = manager_->qms_audio_devices();
  services_->addDevice(layout("b", 2));
  pump();
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(manager_->qms_audio_devices().size(), 2u);
  // The one event counted below came from "b"; adding "c" after the manager is gone must raise no
  // second one.
  manager_.reset();
  services_->addDevice(layout("c", 2));
  pump();
  EXPECT_EQ(events_.size(), 1u);
}

}  // namespace
