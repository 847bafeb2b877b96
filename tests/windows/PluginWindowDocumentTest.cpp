// Plug-in windows of two documents through the coordinator: each window
// belongs to the document whose unit it shows.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSlider>
#include <QWidget>

#include "engine/QMSAudioManagerCatalogue.h"
#include "ui/windows/QMSAudioUnitWindows.h"
#include "platform/app/WindowEvents.h"
#include "tests/engine/QMSAudioManagerTestSupport.h"
#include "tests/windows/PluginWindowTestSupport.h"

namespace {

using namespace coordtest;

class PluginWindowDocumentTest : public CoordinatorFixture {
 protected:
  void SetUp() override {
    windowtest::application();
    CoordinatorFixture::SetUp();
    // Wired as the shell wires the run's coordinator.
    manager->qms_set_window_operations(
        [this](const auto& slot, const auto& document) { windows.qms_show_audio_unit_window(slot, document); },
        [this](const auto& slot) { windows.qms_close_audio_unit_window(slot); },
        [this](const auto& slot) { windows.qms_release_audio_unit_window(slot); });
    manager->qms_set_plugin_window_resolver([this](const void* window) { return windows.qms_node_for_window(window); });
    manager->qms_set_document_resolver([this](app::Document* d) -> std::shared_ptr<QMSAudioManagerDocument> {
      auto it = documents.find(d);
      return it == documents.end() ? nullptr : it->second;
    });
  }
  void TearDown() override {
    manager->qms_set_window_operations(nullptr, nullptr, nullptr);
    manager->qms_set_plugin_window_resolver(nullptr);
    manager->qms_set_document_resolver(nullptr);
    CoordinatorFixture::TearDown();
  }

  // A document whose window the test brings to the front by its identity.
  std::shared_ptr<TestDocument> open(const std::string& name) {
    auto doc = document(name);
    documents[reinterpret_cast<app::Document*>(doc.get())] = doc;
    return doc;
  }
  static void post(const char* name, const void* window, const char* windowClass, const TestDocument* document) {
    app::WindowInfo info;
    info.window = window;
    info.windowClass = windowClass;
    info.document = reinterpret_cast<app::Document*>(const_cast<TestDocument*>(document));
    base::NotificationCenter::defaultCenter().post(name, info);
  }
  // The document's window comes to the front and its set-up runs.
  bool front(const std::shared_ptr<TestDocument>& doc) {
    const int before = global.count(p_audio_engine_initialized);
    post(app::kWindowDidBecomeKeyNotification, doc.get(), "QMSDocumentWindow", doc.get());
    return pumpUntil([&] { return global.count(p_audio_engine_initialized) > before; }) &&
           manager->qms_current_document_controller() == doc;
  }
  // A slot holding a new node of the installed component of that name, or null.
  std::shared_ptr<QMSAudioNodeInfo> choice(const std::string& name, bool instrument) {
    auto catalogue = manager->qms_catalogue();
    if (!pumpUntil([&] { return !catalogue->isScanRunning(); })) return nullptr;
    std::shared_ptr<const QMSAudioComponent> component;
    for (const auto& c : instrument ? catalogue->qms_audio_instruments_2_2_channels() : catalogue->qms_audio_fx_2_2_channels())
      if (c->name() == name) component = c;
    if (!component) return nullptr;
    auto slot = std::make_shared<QMSAudioNodeInfo>();
    slot->setQms_audio_node(std::make_shared<QMSAudioNode>(component));
    return slot;
  }
  // The user picks an installed instrument: its window opens.
  std::shared_ptr<QMSAudioNodeInfo> chooseInstrument(const std::shared_ptr<TestDocument>& doc, const std::string& name) {
    auto slot = choice(name, true);
    if (!slot) return nullptr;
    RenderWhile rendering(audioServices->outputs().back());
    const auto before = doc->project->qms_instrument();
    doc->project->qms_change_instrument_undo(slot, false);
    pumpUntil([&] {
      const auto now = doc->project->qms_instrument();
      return now != before && windows.controller(now) != nullptr;
    });
    settle();
    return doc->project->qms_instrument();
  }
  // The user picks an installed effect for the first slot: its window opens.
  std::shared_ptr<QMSAudioNodeInfo> chooseEffect(const std::shared_ptr<TestDocument>& doc, const std::string& name) {
    auto choice = this->choice(name, false);
    if (!choice) return nullptr;
    // The live change waits for the render to take the new chain.
    RenderWhile rendering(audioServices->outputs().back());
    doc->project->qms_change_effect_position_undo(choice, 0, false);
    pumpUntil([&] { return windows.controller(doc->project->qms_effects().at(0)) != nullptr; });
    settle();
    return doc->project->qms_effects().at(0);
  }
  // The slot's window, while it has one.
  QPointer<QWidget> panel(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
    auto* controller = windows.controller(slot);
    return controller ? controller->window() : nullptr;
  }

  // The parameter sliders the slot's window shows.
  int sliders(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
    QPointer<QWidget> window = panel(slot);
    return window ? int(window->findChildren<QSlider*>().size()) : -1;
  }

  QMSAudioUnitWindows windows;
  std::map<app::Document*, std::shared_ptr<TestDocument>> documents;
};

TEST_F(PluginWindowDocumentTest, ADocumentsWindowsCloseWhenAnotherDocumentComesToTheFrontAndWhenItCloses) {
  auto a = open("A"), b = open("B");
  ASSERT_TRUE(front(a));
  auto effect = chooseEffect(a, "MDA Delay");
  ASSERT_TRUE(effect) << "MDA Delay (mda-lv2) is not installed";
  const auto instrument = a->project->qms_instrument();
  manager->qms_project_services()->qms_show_audio_unit_window(instrument, a);
  QPointer<QWidget> instrumentPanel = panel(instrument), effectPanel = panel(effect);
  ASSERT_TRUE(instrumentPanel && effectPanel);
  EXPECT_TRUE(instrumentPanel->isVisible());
  EXPECT_TRUE(effectPanel->isVisible());
  EXPECT_EQ(effectPanel->windowTitle().toStdString(), "MDA Delay");
  EXPECT_EQ(instrumentPanel->windowTitle().toStdString(), instrument->qms_audio_node()->qms_generic_name());

  // A's own plug-in window coming to the front keeps the binding and the windows.
  post(app::kWindowDidBecomeKeyNotification, effectPanel.data(), "QMSAudioUnitWindow", nullptr);
  settle();
  EXPECT_EQ(manager->qms_current_document_controller(), a);
  EXPECT_TRUE(effectPanel && effectPanel->isVisible());

  // B comes to the front: A's units leave with its graph, and their windows first.
  ASSERT_TRUE(front(b));
  EXPECT_TRUE(instrumentPanel.isNull());
  EXPECT_TRUE(effectPanel.isNull());
  EXPECT_EQ(windows.controller(instrument), nullptr);
  EXPECT_EQ(windows.controller(effect), nullptr);
  // A's slots hold no unit now: asking for their windows shows nothing.
  manager->qms_project_services()->qms_show_audio_unit_window(effect, a);
  EXPECT_EQ(windows.controller(effect), nullptr);

  // B's window goes when B closes.
  const auto instrumentB = b->project->qms_instrument();
  manager->qms_project_services()->qms_show_audio_unit_window(instrumentB, b);
  QPointer<QWidget> panelB = panel(instrumentB);
  ASSERT_TRUE(panelB);
  EXPECT_TRUE(panelB->isVisible());
  manager->qms_closed_cocument_controller(b.get());
  EXPECT_TRUE(panelB.isNull());
  EXPECT_EQ(windows.controller(instrumentB), nullptr);
  settle();
}

TEST_F(PluginWindowDocumentTest, PluginsChosenDuringTheRunShowTheirParametersAtOnceAndAfterSwapsBackAndForth) {
  auto a = open("A");
  ASSERT_TRUE(front(a));
  const auto piano = chooseInstrument(a, "MDA Piano");
  ASSERT_TRUE(piano) << "MDA Piano (mda-lv2) is not installed";
  const auto delay = chooseEffect(a, "MDA Delay");
  ASSERT_TRUE(delay) << "MDA Delay (mda-lv2) is not installed";
  // The windows opened on the choice show the running units' parameters.
  EXPECT_EQ(panel(piano)->windowTitle().toStdString(), "MDA Piano");
  EXPECT_GE(sliders(piano), 10);
  EXPECT_GE(sliders(delay), 5);
  // View again, after the windows were closed.
  panel(piano)->close();
  manager->qms_project_services()->qms_show_audio_unit_window(piano, a);
  manager->qms_project_services()->qms_show_audio_unit_window(delay, a);
  EXPECT_GE(sliders(piano), 10);
  EXPECT_GE(sliders(delay), 5);

  // Another instrument and back: each choice's window shows its own unit's parameters.
  const auto jx10 = chooseInstrument(a, "MDA JX10");
  ASSERT_TRUE(jx10);
  EXPECT_GE(sliders(jx10), 20);
  const auto pianoAgain = chooseInstrument(a, "MDA Piano");
  ASSERT_TRUE(pianoAgain);
  EXPECT_GE(sliders(pianoAgain), 10);
  manager->qms_project_services()->qms_show_audio_unit_window(pianoAgain, a);
  EXPECT_GE(sliders(pianoAgain), 10);
  // The effect's window still works after the instrument swaps.
  manager->qms_project_services()->qms_show_audio_unit_window(a->project->qms_effects().at(0), a);
  EXPECT_GE(sliders(a->project->qms_effects().at(0)), 5);
  settle();
}

}  // namespace
