// The touch bar model and its actions against a document window, and the
// status-bar chord display.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSystemTrayIcon>
#include <filesystem>
#include <fstream>

#include "engine/core/QMSLogic.h"
#include "tests/ui/TopBarTestSupport.h"
#include "ui/QMSTouchBar.h"
#include "ui/TLStatusView.h"

namespace {

using topbar::Doubles;
using topbar::Window;

// The coordinator with one bound document (or none) and its mutes.
struct Services : QMSTouchBarServices {
  // A null pointer stands for "no document bound", which is how the fixture starts until a test
  // assigns `bound`.
  std::shared_ptr<QMSAudioManagerDocument> qms_bound_document() override { return bound; }
  bool qms_manager_volume_input_is_mute() override { return inputMuted; }
  bool qms_manager_volume_output_is_mute() override { return outputMuted; }
  void qms_manager_mute_input(bool mute) override { inputMuted = mute; }
  void qms_manager_mute_output(bool mute) override { outputMuted = mute; }
  // Counted rather than flagged, so a test can tell one panic from several.
  void qms_manager_panic() override { ++panics; }
  void qms_show_instrument_window(const std::shared_ptr<QMSAudioManagerDocument>& document) override {
    shown.push_back(document);
  }
  std::shared_ptr<QMSAudioManagerDocument> bound;
  bool inputMuted = false, outputMuted = false;
  int panics = 0;
  std::vector<std::shared_ptr<QMSAudioManagerDocument>> shown;
};

TEST(QMSTouchBarTest, TheBarHoldsFiveLocalisedButtonsLeftToRightThenTheOtherItems) {
  Doubles doubles;
  auto services = std::make_shared<Services>();
  QMSTouchBar bar(services, [] {});
  const auto made = bar.proxy_makeTouchBar();
  EXPECT_EQ(made.defaultItemIdentifiers,
            (std::vector<std::string>{"tb_view", "tb_recordings", "tb_mute_input", "tb_mute_output", "tb_panic",
                                      QMSTouchBar::kOtherItemsProxy}));
  std::vector<std::string> titles;
  for (const auto& id : made.defaultItemIdentifiers) {
    const QMSTouchBarItem item = bar.proxy_touchBar_makeItemForIdentifier(id);
    // The proxy for the other items is in the list but makes no view, so six identifiers yield the
    // five titles compared below.
    if (!item.hasView()) continue;
    titles.push_back(item.title);
    EXPECT_EQ(item.customizationLabel, item.title);
    EXPECT_NEAR(item.bezelColor.alphaF(), 0.9, 1e-4);
    // Qt reports a hue of -1 for a grey built from RGB, so 0 holds only for a colour that carries
    // a hue.
    EXPECT_EQ(item.bezelColor.hsvHueF(), 0);
    EXPECT_NEAR(item.bezelColor.valueF(), id == "tb_view" || id == "tb_recordings" ? 0.5 : 0.2, 0.01) << id;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Instrument View", "Records", "Mute Input", "Mute Output", "Panic"}));
  EXPECT_FALSE(bar.proxy_touchBar_makeItemForIdentifier("tb_other").hasView());
}

TEST(QMSTouchBarTest, MuteInputTwiceReturnsToUnmutedAndTheProjectFollowsEachPress) {
  Doubles doubles;
  Window w;
  auto services = std::make_shared<Services>();
  // The view and mute actions need a bound document; with `bound` left null they change nothing,
  // as the next test shows.
  services->bound = w.controller();
  QMSTouchBar bar(services, [] {});
  auto& project = w.project();
  bar.perform("mute_input_btn");
  // The mute is held both by the services and by the project, so each press has to move the two
  // together.
  EXPECT_TRUE(services->inputMuted);
  EXPECT_TRUE(project.qms_mute_volume_in());
  EXPECT_TRUE(w.doc()->isDocumentEdited());
  bar.perform("mute_input_btn");
  EXPECT_FALSE(services->inputMuted);
  EXPECT_FALSE(project.qms_mute_volume_in());
  bar.perform("mute_output_btn");
  EXPECT_TRUE(services->outputMuted);
  EXPECT_TRUE(project.qms_mute_volume_out());
  bar.perform("panic");
  EXPECT_EQ(services->panics, 1);
  bar.perform("view");
  ASSERT_EQ(services->shown.size(), 1u);
  EXPECT_EQ(services->shown[0], services->bound);
}

TEST(QMSTouchBarTest, WithoutABoundDocumentTheViewAndMuteButtonsDoNothing) {
  Doubles doubles;
  auto services = std::make_shared<Services>();
  QMSTouchBar bar(services, [] {});
  for (const char* action : {"view", "mute_input_btn", "mute_output_btn"}) bar.perform(action);
  EXPECT_TRUE(services->shown.empty());
  EXPECT_FALSE(services->inputMuted);
  EXPECT_FALSE(services->outputMuted);
}

TEST(QMSTouchBarTest, RecordsRevealsTheFirstTakeOrTheFolderAndFlushRebuildsTheBar) {
  Doubles doubles;
  int rebuilds = 0;
  QMSTouchBar bar(std::make_shared<Services>(), [&] { ++rebuilds; });
  const std::string folder = QMSLogic::shared().midi_path();
  // The folder has to exist first, because `directory_iterator` throws on a missing path.
  std::filesystem::create_directories(folder);
  // A take left by an earlier run would be revealed by the first press, where the test expects the
  // folder itself.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  bar.perform("records");
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the next press looks for it.
  std::ofstream(folder + "/session_3.midi") << "MThd";
  bar.perform("records");
  EXPECT_EQ(doubles.revealed, (std::vector<std::string>{folder, folder + "/session_3.midi"}));
  // Posting only queues the rebuild, so the count stays 0 until `drain()` runs the queue.
  base::NotificationCenter::defaultCenter().post("p_flush_touchbar");
  EXPECT_EQ(rebuilds, 0);  // scheduled on the main queue
  topbar::drain();
  EXPECT_EQ(rebuilds, 1);
}

TEST(TLStatusViewTest, AnEmptyDarkBoxUntilTheFirstChordThenItsText) {
  Doubles doubles;
  TLStatusItem item;
  item.assign_string("C Major");  // before the item exists: nothing to show it on
  EXPECT_FALSE(item.has_status_view());
  item.make_status_item();
  ASSERT_TRUE(item.has_status_view());
  TLStatusView& view = *item.view();
  EXPECT_EQ(view.geometry(), QRect(0, 0, 140, 20));
  // Still empty, so the chord assigned before the item existed was dropped, not kept for later.
  EXPECT_EQ(view.label()->text(), "");
  // At scale 1 one image pixel is one view unit, so the coordinates below are those of the 140 by
  // 20 box. An opacity of 20 % gives an alpha of 0.2 * 255 = 51.
  const QImage empty = view.tl_render(1);
  ASSERT_EQ(empty.size(), QSize(140, 20));
  // Black at 20 % inside the rounded corners, nothing in the corner itself.
  EXPECT_EQ(qAlpha(empty.pixel(70, 10)), 51);
  EXPECT_EQ(qAlpha(empty.pixel(0, 0)), 0);
  item.assign_string("A Minor");
  EXPECT_EQ(view.label()->text(), "A Minor");
  EXPECT_EQ(view.label()->alignment(), Qt::AlignCenter);
  // The text is drawn in white over the box.
  const QImage shown = view.tl_render(1);
  // Counts pixels that are both nearly opaque and bright. The bare box has alpha 51 and no red, so
  // it adds nothing and only the text can raise the count. The low limit of 20 leaves room for
  // differences in fonts and smoothing.
  int white = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 140; ++x) white += qAlpha(shown.pixel(x, y)) > 200 && qRed(shown.pixel(x, y)) > 200;
  EXPECT_GT(white, 20);
  // There may be no tray icon, so its tooltip is compared only when one exists.
  if (item.trayIcon()) {
    EXPECT_EQ(item.trayIcon()->toolTip(), "A Minor");
  }
}

}  // namespace
