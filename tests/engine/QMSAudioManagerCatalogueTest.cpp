/*
 * Checks which instruments and effects a component catalogue offers before, during and after a
 * background scan for plug-ins. The fixture registers two built-in units and gives the catalogue a
 * loader that waits at a gate, so a test decides when a scan may finish. Once the gate opens, the
 * loader adds the LV2 plug-ins to the same registry, and the catalogue announces the new list in a
 * notification that the fixture counts. Tests have to run the main queue while they wait for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "engine/QMSAudioManagerCatalogue.h"
#include "engine/records/QMSAudioNode.h"
#include "platform/base/MainQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2World.h"
#include "tests/lv2/Lv2TestSupport.h"

using namespace std::chrono_literals;

namespace {

// A built-in unit of the test: only its description and name matter here.
struct FakeComponent : units::Component {
  FakeComponent(units::FourCC type, const char* name, std::uint32_t flags)
      : units::Component({type, units::fourCC("fake"), units::kManufacturerSystem, flags, 0}, name, "Test") {}
  std::unique_ptr<units::AudioUnit> instantiate(std::int32_t*, std::string*) const override { return nullptr; }
};

// One mono effect and one instrument that makes only MIDI, next to mda's plug-ins.
std::string oddPluginsPath() {
  // With one audio port each way this effect cannot run two channels in and out, so the effects
  // list must leave it out. The second bundle has no audio ports at all and must still be listed
  // as an instrument.
  const std::string mono = lv2test::writeBundle("mono", "urn:tolvane:test:mono", R"(
<urn:tolvane:test:mono> a lv2:Plugin ; doap:name "Mono Effect" ;
  lv2:port [ a lv2:InputPort , lv2:AudioPort ; lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
           [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out" ; lv2:name "Out" ] .
)");
  const std::string arp = lv2test::writeBundle("arp", "urn:tolvane:test:arp", R"(
<urn:tolvane:test:arp> a lv2:Plugin , lv2:InstrumentPlugin ; doap:name "Arpeggio Maker" ;
  lv2:port [ a lv2:InputPort , atom:AtomPort ; atom:bufferType atom:Sequence ; atom:supports midi:MidiEvent ;
             lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
           [ a lv2:OutputPort , atom:AtomPort ; atom:bufferType atom:Sequence ; atom:supports midi:MidiEvent ;
             lv2:index 1 ; lv2:symbol "out" ; lv2:name "Out" ] .
)");
  return lv2test::mdaPath(mono + ":" + arp);
}

std::vector<std::string> names(const QMSAudioManagerCatalogue::Components& components) {
  std::vector<std::string> out;
  for (const auto& c : components) out.push_back(c->name());
  return out;
}

class QMSAudioManagerCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_.add(std::make_shared<FakeComponent>(units::kTypeMusicDevice, "V3 Synth", units::kComponentFlagIsV3));
    registry_.add(std::make_shared<FakeComponent>(units::kTypeEffect, "V3 Echo", units::kComponentFlagIsV3));
    catalogue_ = std::make_shared<QMSAudioManagerCatalogue>(
        registry_,
        [this] {
          // The wait ends after 10 seconds even if the gate stays shut, so a test that fails early
          // does not hang. The gate is never closed again, so later scans pass straight through.
          std::unique_lock lock(mutex_);
          gateOpened_.wait_for(lock, 10s, [this] { return open_; });
          units::lv2::registerLv2Components(world_, registry_);
        },
        this);
    token_ = base::NotificationCenter::defaultCenter().addObserver(
        QMSAudioManagerEffectsListDidChange, nullptr, [this](const base::Notification& n) {
          // The catalogue was given the fixture's address as its notification object; comparing it
          // keeps notifications of other catalogues out of the count.
          if (std::any_cast<const void*>(n.object) == this) ++notified_;
        });
  }
  void TearDown() override {
    // The gate opens first, or a scan still waiting there would hold up the wait below until its
    // own timeout.
    openGate();
    base::NotificationCenter::defaultCenter().removeObserver(token_);
    // No scan task may outlive the registry it reads.
    base::MainQueue::shared().runUntil([this] { return !catalogue_->isScanRunning(); }, 10s);
    catalogue_.reset();
  }
  void openGate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    gateOpened_.notify_all();
  }
  bool waitForNotifications(int count) {
    return base::MainQueue::shared().runUntil([&] { return notified_.load() >= count && !catalogue_->isScanRunning(); }, 10s);
  }

  // Members are destroyed in reverse order, so the world and the registry outlive the catalogue
  // whose loader uses them. The mutex and the gate come after the catalogue and would go before
  // it, which is why TearDown waits for the scan and resets the catalogue itself.
  units::lv2::Lv2World world_{oddPluginsPath()};
  units::ComponentRegistry registry_;
  std::shared_ptr<QMSAudioManagerCatalogue> catalogue_;
  std::mutex mutex_;
  std::condition_variable gateOpened_;
  bool open_ = false;
  std::atomic<int> notified_{0};
  base::NotificationCenter::Token token_ = 0;
};

}  // namespace

TEST_F(QMSAudioManagerCatalogueTest, BeforeTheFirstScanOnlyVersion3UnitsAndOneScanThenTheCachedSuitableList) {
  // The gate is still shut, so this call starts the scan and returns without waiting for it. The
  // effects query after it finds that scan running and starts no second one.
  EXPECT_EQ(names(catalogue_->qms_audio_instruments_2_2_channels()), std::vector<std::string>{"V3 Synth"});
  EXPECT_EQ(names(catalogue_->qms_audio_fx_2_2_channels()), std::vector<std::string>{"V3 Echo"});
  EXPECT_EQ(catalogue_->scansStarted(), 1);
  openGate();
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(notified_.load(), 1);

  // Instruments are sorted by name, not in registry order: the built-in synth was registered first
  // but comes last. Capitals sort before small letters, which puts "MDA Piano" ahead of "MDA
  // ePiano".
  const std::vector<std::string> instruments = names(catalogue_->qms_audio_instruments_2_2_channels());
  EXPECT_EQ(instruments, (std::vector<std::string>{"Arpeggio Maker", "MDA DX10", "MDA JX10", "MDA Piano",
                                                   "MDA ePiano", "V3 Synth"}));
  const std::vector<std::string> fx = names(catalogue_->qms_audio_fx_2_2_channels());
  EXPECT_EQ(std::count(fx.begin(), fx.end(), "Mono Effect"), 0);
  EXPECT_EQ(fx.front(), "V3 Echo");  // effects in registry order, built-ins first
  EXPECT_GT(fx.size(), 25u);
  for (const auto& c : catalogue_->qms_audio_fx_2_2_channels()) EXPECT_TRUE(c->isV3() || c->supportsChannels(2, 2));
  EXPECT_EQ(catalogue_->scansStarted(), 1);
  base::MainQueue::shared().runPending();
  EXPECT_EQ(notified_.load(), 1);
}

TEST_F(QMSAudioManagerCatalogueTest, TwoRegistrationChangesDuringAScanMakeExactlyOneMore) {
  catalogue_->qms_schedule_components_cache();
  catalogue_->qms_audio_components_registrations_changed();
  catalogue_->qms_audio_components_registrations_changed();
  EXPECT_EQ(catalogue_->scansStarted(), 1);
  openGate();
  ASSERT_TRUE(waitForNotifications(2));
  // The condition is never true, so this runs the queue for the full 100 ms and gives an unwanted
  // third scan time to show up.
  base::MainQueue::shared().runUntil([] { return false; }, 100ms);
  EXPECT_EQ(notified_.load(), 2);
  EXPECT_EQ(catalogue_->scansStarted(), 2);
  // A change while no scan runs starts one at once.
  catalogue_->qms_audio_components_registrations_changed();
  EXPECT_EQ(catalogue_->scansStarted(), 3);
  ASSERT_TRUE(waitForNotifications(3));
}

TEST(QMSAudioManagerCatalogueEmptyTest, NoSuitableEffectIsAnEmptyListThatIsNotScannedAgain) {
  units::ComponentRegistry registry;
  registry.add(std::make_shared<FakeComponent>(units::kTypeMusicDevice, "Synth", 0));
  auto catalogue = std::make_shared<QMSAudioManagerCatalogue>(registry, nullptr, nullptr);
  // This first query starts the scan. The same query afterwards is empty too, yet the count stays
  // at 1: an empty result has to be told apart from a list not scanned yet.
  EXPECT_TRUE(catalogue->qms_audio_fx_2_2_channels().empty());
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return !catalogue->isScanRunning(); }, 10s));
  EXPECT_TRUE(catalogue->qms_audio_fx_2_2_channels().empty());
  EXPECT_EQ(names(catalogue->qms_audio_instruments_2_2_channels()), std::vector<std::string>{"Synth"});
  EXPECT_EQ(catalogue->scansStarted(), 1);
}

TEST_F(QMSAudioManagerCatalogueTest, ComponentByIdentityLoadsThePluginsWhenNoScanHasYet) {
  // The lookup runs the loader itself and needs its plug-ins before it can answer, so the gate
  // must be open beforehand. This does not count as a scan, as the last check shows.
  openGate();
  auto piano = catalogue_->qms_audio_component_for_guid("aumu-No25-kMhc");
  ASSERT_TRUE(piano);
  EXPECT_EQ(piano->name(), "MDA Piano");
  EXPECT_EQ(QMSAudioNode::QMS_GUID_COMPONENT_DESC(*piano), "aumu-No25-kMhc");
  // Type and subtype match the piano but the manufacturer does not; all three parts must agree.
  EXPECT_EQ(catalogue_->qms_audio_component_for_guid("aumu-No25-appl"), nullptr);
  EXPECT_EQ(catalogue_->qms_audio_component_for_guid(""), nullptr);
  // One record per component.
  EXPECT_EQ(catalogue_->qms_audio_component_for_guid("aumu-No25-kMhc"), piano);
  EXPECT_EQ(catalogue_->scansStarted(), 0);
}
