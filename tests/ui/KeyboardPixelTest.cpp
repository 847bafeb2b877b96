// The keyboard strip of a document window drawn by Mesa's software GL under an
// X server, with lit keys after their fades on the scene's injected clock,
// compared with its golden pictures at both interface scales (see GoldenImage.h).

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QWindow>

#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "engine/QMSAudioManagerQwerty.h"
#include "platform/app/InProcessKeyMonitor.h"
#include "platform/gfx/GLSurface.h"
#include "tests/ui/GoldenImage.h"
#include "tests/ui/UiShell.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/QMSNSMainView.h"
#include "ui/QMSNSPianoRollView.h"
#include "ui/vector/TLNVGKey.h"
#include "ui/vector/TLNVGKeyInfo.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "ui/vector/TLNVGPulse.h"
#include "wrenlow/WRLUtility.h"

namespace {

using testsupport::spinUntil;

TEST(Mesa22_3_6KeyboardPixelTest, TheStripWithLitKeysMatchesItsGolden) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  auto& shell = uitest::uiShell();
  // The letters of a US layout, whatever the X server's keymap.
  const auto previous = app::KeyMonitor::shared();
  auto monitor = std::make_shared<app::InProcessKeyMonitor>();
  for (const auto& key : QMSAudioManagerQwerty::qms_qwerty_keys())
    monitor->setCharacters(key.keyCode, QString(key.name).toLower().toStdString());
  app::KeyMonitor::install(monitor);
  app::Document* document = shell.documents().newDocument();
  auto* main = dynamic_cast<QMSNSMainView*>(static_cast<QMSDocument*>(document)->main_view());
  TLNVGView* host = main->my_nvg_view();
  QMSNSPianoRollView* strip = main->my_piano_roll();
  auto* surface = dynamic_cast<gfx::GLSurface*>(&host->surface());
  ASSERT_NE(surface, nullptr);
  // The first frame compiles the software rasteriser's shaders on the render
  // thread: seconds on a loaded machine.
  ASSERT_TRUE(spinUntil(
      [&] {
        return host->window()->windowHandle() && host->window()->windowHandle()->isExposed() &&
               surface->framesDrawn() > 0;
      },
      std::chrono::seconds(60)));
  const std::string mesa = uitest::mesaVersionIn(surface->glVersion());
  const bool update = qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDENS");
  if (!update && mesa != uitest::kGoldenMesa)
    GTEST_SKIP() << "goldens are for Mesa " << uitest::kGoldenMesa << ", this is " << mesa;

  double now = 1000;
  host->setClock([&] { return now; });
  // The lights hold still: the tempo light as a new one shows, the input light flashed.
  kj_cancelTimer(strip->my_metronomo_monitor());
  strip->metronomo_layer()->tl_setColor_opacity_duration_ease(tlcolors::yellow(), 1, 0, 0);
  strip->midi_in_layer()->tl_setColor_opacity_duration_ease(tlcolors::orange(), 1, 0.25, 0);

  const auto& project = strip->qms_document_controller()->qms_project_info_controller();
  project->qms_set_mode_scale(1);
  project->qms_set_mode_scale_note(2);  // D major: F# and C# are in the key, D is the root
  uitest::drain();
  // In the key, the root, outside the key (white and black), and a key lit and unlit again.
  for (std::uint64_t note : {62, 66, 69, 65, 70, 49, 100}) strip->find_key_layer_for_note(note)->qms_selected(true);
  strip->find_key_layer_for_note(62)->qms_info_layer()->tl_highlight(true);
  strip->find_key_layer_for_note(65)->qms_info_layer()->tl_highlight(true);
  now += 0.1;
  strip->find_key_layer_for_note(100)->qms_selected(false);
  now += 1;  // every fade is over

  for (const auto& [name, scale] : {std::pair{"keyboard-strip", 1.0}, std::pair{"keyboard-strip-compact", 0.5}}) {
    SCOPED_TRACE(name);
    host->tl_applyUIScale(scale);
    const QSize size(static_cast<int>(1080 * scale), static_cast<int>(580 * scale));
    ASSERT_TRUE(spinUntil([&] { return host->size() == size; }));
    host->tl_invalidateStatic();
    spinUntil([] { return false; }, std::chrono::milliseconds(200));
    uitest::drain();
    const QImage picture = surface->grabFramebuffer().convertToFormat(QImage::Format_RGB32).copy(
        QRectF(0, 500 * scale, 1080 * scale, 80 * scale).toRect());
    ASSERT_EQ(picture.size(), QSize(size.width(), static_cast<int>(80 * scale)));
    if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) picture.save(QString(dir) + "/" + name + ".png");
    if (update) {
      QDir().mkpath(QFileInfo(uitest::goldenPath(name)).path());
      ASSERT_TRUE(picture.save(uitest::goldenPath(name)));
      continue;
    }
    const QImage golden(uitest::goldenPath(name));
    ASSERT_FALSE(golden.isNull()) << uitest::goldenPath(name).toStdString();
    EXPECT_LE(uitest::differing(picture, golden.convertToFormat(QImage::Format_RGB32)), 0.001);
  }
  host->tl_applyUIScale(1.0);
  app::KeyMonitor::install(previous);
  shell.documents().closeDocument(document);
}

}  // namespace
