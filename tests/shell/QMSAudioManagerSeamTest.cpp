/*
 * Runs a QMSAudioManagerSeam over in-process audio services, with devices the tests add
 * themselves, and checks what projects and the Audio pane get to see through it. The device lists
 * stay empty until InitializeAudioManager_buffer_frame_size has run, which also starts the plug-in
 * scan. Changes arrive through base::MainQueue, so a test has to run the queue before it looks at
 * a counter, a label or the scan's result. The first test also installs its seam in the shared
 * QMSShellSeams, so that a document made after that is set up by it.
 */
#include "ui/documents/QMSAudioManagerSeam.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "engine/QMSAudioManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectServices.h"
#include "app/QMSPreferencePanes.h"
#include "engine/QMSAudioManagerCatalogue.h"
#include "engine/QMSAudioOutputNode.h"
#include "ui/windows/QMSAudioUnitWindows.h"
#include "platform/audio/InProcessAudioServices.h"
#include "platform/base/MainQueue.h"
#include "platform/units/OutputUnit.h"
#include "tests/shell/ShellTestSupport.h"
#include "wrenlow/ui/WRLNSLabelField.h"

namespace {

// The uid doubles as the name, so one word serves for setDefaultOutput and for the expected lists.
// The channel counts decide the list: "Mic" with 0 outputs and 1 input appears only among the
// inputs.
audio::InProcessAudioServices::DeviceLayout device(std::string uid, std::uint32_t outputs, std::uint32_t inputs) {
  audio::InProcessAudioServices::DeviceLayout l;
  l.uid = uid;
  l.name = uid;
  l.outputChannels = outputs;
  l.inputChannels = inputs;
  return l;
}

class QMSAudioManagerSeamTest : public testsupport::ShellTest {};

// Keeps the order of the list, so comparing with an expected vector checks the order too.
std::vector<std::string> names(const std::vector<std::shared_ptr<QMSAudioDeviceModel>>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->qms_device_name());
  return out;
}

TEST_F(QMSAudioManagerSeamTest, ProjectsSeeTheRealDevicesAndThePaneTheOutputLatency) {
  testsupport::shell();
  auto services = std::make_shared<audio::InProcessAudioServices>();
  services->addDevice(device("Speakers", 2, 0));
  services->addDevice(device("Mic", 0, 1));
  services->setDefaultOutput("Speakers");
  auto seam = std::make_shared<QMSAudioManagerSeam>(std::make_shared<QMSAudioManager>(services));
  QMSAudioManagerSeam& coordinator = *seam;
  EXPECT_TRUE(coordinator.project_services()->qms_avaiable_audio_hal_output_devices().empty());
  coordinator.InitializeAudioManager_buffer_frame_size(44100, 128);
  auto projects = coordinator.project_services();
  EXPECT_EQ(names(projects->qms_avaiable_audio_hal_output_devices()), std::vector<std::string>{"Speakers"});
  EXPECT_EQ(names(projects->qms_avaiable_audio_hal_input_devices()), std::vector<std::string>{"Mic"});

  // A device plugged in later reaches the lists and the global center.
  int events = 0;
  auto listener = std::make_shared<int>(0);
  QMSLogic::shared().qms_notification_center()->wl_listen_event_key_block(
      listener, p_changed_audio_devices, [&](const WRLEvent&) { ++events; });
  services->addDevice(device("USB", 4, 2));
  // The event for the new device waits in the queue until this call; one added device must give
  // exactly one event.
  base::MainQueue::shared().runPending();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(names(projects->qms_avaiable_audio_hal_output_devices()), (std::vector<std::string>{"Speakers", "USB"}));

  // The Audio pane reads the output node's latency once a set-up hands it over.
  QMSPreferencePanes* panes = testsupport::shell().delegate->preference_panes();
  panes->wrl_preference_out();
  // The pane pulls its numbers through this function when its labels are updated, so it needs no
  // knowledge of the seam.
  panes->setLatencySource([&] {
    return QMSPreferencePanes::Latency{coordinator.input_latency_samples(), coordinator.output_latency_samples()};
  });
  panes->qmi_update_latency_labels();
  base::MainQueue::shared().runPending();
  // No set-up has handed over an output node yet, so the latency is 0 samples.
  EXPECT_EQ(panes->latency_label_output->text(), "0.00 ms - 0 Samples");

  // Each set-up of a bound document hands the pane its output node: a period
  // of 256 and one more queued, at 44100 Hz.
  QMSLogic::shared().qms_preference()->wrl_set_key_obj(PREF_BUFFER_SIZE, 256);
  // Lets the change from 128 to 256 frames take effect before a document is made and set up.
  base::MainQueue::shared().runPending();
  // New documents rebind against this coordinator.
  auto seams = QMSShellSeams::shared();
  // Only the audio part of the current seams is replaced; the others go back in as they were. This
  // must come before newDocument, or the document would bind to the former audio seam.
  seams.audio = seam;
  QMSShellSeams::install(seams);
  auto* document = dynamic_cast<QMSDocument*>(testsupport::shell().documents().newDocument());
  ASSERT_TRUE(document);
  int initialized = 0;
  QMSLogic::shared().qms_notification_center()->wl_listen_event_key_block(
      listener, p_audio_engine_initialized, [&](const WRLEvent&) { ++initialized; });
  coordinator.manager().qms_generic_changed_document(document->qms_document_controller());
  // The set-up ends later than the call that asked for it, so the queue runs until the engine
  // reports itself initialized, for at most 20 seconds.
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return initialized == 1; }, std::chrono::seconds(20)));
  base::MainQueue::shared().runPending();
  // 2 x 256 = 512 samples, and 512 / 44100 s = 11.61 ms.
  EXPECT_EQ(panes->latency_label_output->text(), "11.61 ms - 512 Samples");
  // The input adds nothing here, so the total equals the output.
  EXPECT_EQ(panes->latency_label_total->text(), "11.61 ms - 512 Samples");
}

TEST_F(QMSAudioManagerSeamTest, ProjectsFindInstalledPluginsAndTheCatalogueScansAtStartUp) {
  testsupport::shell();
  QMSAudioManagerSeam coordinator(std::make_shared<QMSAudioManager>(std::make_shared<audio::InProcessAudioServices>()));
  coordinator.InitializeAudioManager_buffer_frame_size(48000, 128);
  ASSERT_TRUE(coordinator.qms_catalogue());
  // mda's Piano, by the identity a project saved on any machine holds.
  auto piano = coordinator.project_services()->qms_audio_component_for_guid("aumu-No25-kMhc");
  ASSERT_TRUE(piano);
  EXPECT_EQ(piano->name(), "MDA Piano");
  // An identity that matches no installed plug-in gives null.
  EXPECT_EQ(coordinator.project_services()->qms_audio_component_for_guid("aumu-none-none"), nullptr);
  // The scan started at start-up ends with the suitable lists cached.
  ASSERT_TRUE(base::MainQueue::shared().runUntil([&] { return !coordinator.qms_catalogue()->isScanRunning(); },
                                                  std::chrono::seconds(20)));
  // Read only after the scan has ended, since the list is filled by it.
  const auto instruments = coordinator.qms_catalogue()->qms_audio_instruments_2_2_channels();
  EXPECT_TRUE(std::any_of(instruments.begin(), instruments.end(), [](const auto& c) { return c->name() == "MDA Piano"; }));
  // The lookups above must not have started a second scan.
  EXPECT_EQ(coordinator.qms_catalogue()->scansStarted(), 1);
  // A slot that is empty shows no window through the services.
  auto empty = std::make_shared<QMSAudioNodeInfo>();
  coordinator.project_services()->qms_show_audio_unit_window(empty, nullptr);
  EXPECT_EQ(coordinator.qms_audio_unit_windows().controller(empty), nullptr);
}

}  // namespace
