// Each control drawn by NanoVG on Mesa's software GL under an X server and
// compared with its golden picture (see GoldenImage.h).

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/gfx/FontLibrary.h"
#include "platform/gfx/GLSurface.h"
#include "tests/ui/GLScene.h"
#include "tests/ui/GoldenImage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/vector/TLNVGDrawing.h"
#include "ui/vector/TLNVGKeyboard.h"
#include "ui/vector/TLNVGMeter.h"
#include "ui/vector/TLNVGNamedColors.h"
#include "ui/vector/TLNVGPopupButton.h"
#include "ui/vector/TLNVGPulse.h"
#include "ui/vector/TLNVGSimpleButton.h"
#include "ui/vector/TLNVGSlider.h"
#include "ui/vector/TLNVGTopBackground.h"
#include "ui/vector/TLNVGView.h"
#include "wrenlow/ui/WRLMenuItem.h"

namespace {

using uitest::displayApplication;
using uitest::GLScene;
using uitest::differing;
using uitest::goldenPath;
using uitest::kGoldenMesa;

std::string mesaVersion(GLScene& scene) { return uitest::mesaVersionIn(scene.surface->glVersion()); }

void tempoMenu(QMenu& menu) {
  auto* item = new WRLMenuItem("Grand Piano", &menu);
  item->setRepresentedObject(base::Value(1));
  menu.addAction(item);
}

struct Control {
  const char* name;
  std::function<void(TLNVGWidget& root)> build;
};

class Mesa22_3_6PixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
    displayApplication();
  }
};

TEST_F(Mesa22_3_6PixelTest, EachControlMatchesItsGolden) {
  const gfx::Font font{"AvenirNext-Medium", 15};
  const Control controls[] = {
      {"top-background", [](TLNVGWidget& root) { root.addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 360, 160))); }},
      {"simple-buttons",
       [&](TLNVGWidget& root) {
         root.addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 360, 160)));
         const char* titles[] = {"Off", "On", "Pressed", "Disabled"};
         for (int i = 0; i < 4; ++i) {
           auto button = std::make_shared<TLNVGSimpleButton>(QRectF(10 + 86 * i, 60, 80, 30));
           button->wrl_prepare_onoff_button({});
           button->setTitle(titles[i]);
           button->setFont(font);
           if (i == 1) button->setState(1);
           if (i == 2) {
             QMouseEvent e(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
             button->tl_mouseDown_at(&e, {5, 5});
           }
           if (i == 3) button->setEnabled(false);
           root.addChild(button);
         }
       }},
      {"popup-button",
       [&](TLNVGWidget& root) {
         root.addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 360, 160)));
         auto popup = std::make_shared<TLNVGPopupButton>(QRectF(40, 60, 200, 30));
         popup->setFont(font);
         popup->wrl_prepare_popup_dynamic_button(tempoMenu);
         popup->wrl_select_menu_item_with_object(base::Value(1));
         root.addChild(popup);
       }},
      {"slider-and-meter",
       [&](TLNVGWidget& root) {
         root.addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 360, 160)));
         auto slider = std::make_shared<TLNVGSlider>(QRectF(40, 40, 200, 20));
         slider->wrl_setSliderValue(0.3);
         root.addChild(slider);
         auto meter = std::make_shared<TLNVGMeter>(QRectF(40, 100, 200, 10));
         meter->qms_set_monitor_busNumber(2, 0);
         QMSAudioMeterStatus status;
         status.qms_channels = 2;
         status.qms_post_average_power_input = {{-6.0}, {-20.0}};
         meter->qms_metering_status(nullptr, status);
         root.addChild(meter);
       }},
  };
  const bool update = qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDENS");
  for (const auto& control : controls) {
    SCOPED_TRACE(control.name);
    GLScene scene(QSize(360, 160));
    const std::string mesa = mesaVersion(scene);
    if (!update && mesa != kGoldenMesa) GTEST_SKIP() << "goldens are for Mesa " << kGoldenMesa << ", this is " << mesa;
    control.build(*scene.view->root());
    const QImage picture = scene.picture();
    ASSERT_EQ(picture.size(), QSize(360, 160));
    if (const char* dir = getenv("TOLVANE_SCREENSHOT_DIR")) picture.save(QString(dir) + "/" + control.name + ".png");
    if (update) {
      QDir().mkpath(QFileInfo(goldenPath(control.name)).path());
      ASSERT_TRUE(picture.save(goldenPath(control.name)));
      continue;
    }
    const QImage golden(goldenPath(control.name));
    ASSERT_FALSE(golden.isNull()) << goldenPath(control.name).toStdString();
    EXPECT_LE(differing(picture, golden.convertToFormat(QImage::Format_RGB32)), 0.001);
  }
}

// A white text on black, drawn as every title and label is.
struct TextCell : TLNVGWidget {
  TextCell(QRectF frame, std::string text, gfx::Font font) : TLNVGWidget(frame), text(std::move(text)), font(std::move(font)) {}
  void drawInContext(NVGcontext* vg) override {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, float(frame().width()), float(frame().height()));
    nvgFillColor(vg, nvgRGB(0, 0, 0));
    nvgFill(vg);
    TLNVGDrawCellText(tl_host(), vg, text, &font, gfx::Color::calibratedRGB(1, 1, 1), TLNVGAlignLeft,
                      QRectF(0, 0, frame().width(), frame().height()));
  }
  std::string text;
  gfx::Font font;
};

std::uint32_t bigEndian(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

// The face's cap height as a share of its em, from its own 'OS/2' and 'head' tables.
double capHeightPerEm(const std::string& postScriptName) {
  auto& library = gfx::FontLibrary::shared();
  const auto file = library.fileFor(postScriptName);
  if (!file) return 0;
  double cap = 0, em = 0;
  for (const auto& table : library.tablesOf(*file)) {
    if (table.tag == gfx::sfntTag("OS/2") && bigEndian(table.bytes, 0, 2) >= 2)
      cap = std::int16_t(bigEndian(table.bytes, 88, 2));
    if (table.tag == gfx::sfntTag("head")) em = bigEndian(table.bytes, 18, 2);
  }
  return em > 0 ? cap / em : 0;
}

// Rows holding ink: the drawn height in device pixels.
int inkRows(const QImage& picture) {
  int top = -1, bottom = -1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qGray(picture.pixel(x, y)) > 96) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

// A size is the em in points: a capital stands as tall as the face's cap
// height says, at both interface scales and in the faces of titles and labels.
TEST_F(Mesa22_3_6PixelTest, ACapitalStandsAsTallAsTheFacesCapHeightAtItsSize) {
  struct Case {
    const char* face;
    double size, scale;
  } cases[] = {{"AvenirNext-Medium", 15, 1}, {"AvenirNext-Medium", 15, 0.5}, {"AvenirNext-Regular", 40, 1},
               {"AvenirNext-DemiBold", 40, 0.5}, {"AvenirNext-Bold", 28, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.size) + " at " + std::to_string(c.scale));
    const double capPerEm = capHeightPerEm(c.face);
    ASSERT_GT(capPerEm, 0.5);
    GLScene scene(QSize(160, 80));
    scene.view->tl_applyUIScale(c.scale);
    scene.view->root()->addChild(std::make_shared<TextCell>(QRectF(0, 0, 160 / c.scale, 80 / c.scale), "H", gfx::Font{c.face, c.size}));
    scene.view->tl_invalidateStatic();
    const QImage picture = scene.picture();
    const double expected = capPerEm * c.size * c.scale * scene.view->tl_backing_scale();
    EXPECT_NEAR(inkRows(picture), expected, 1.0);
  }
}

TEST_F(Mesa22_3_6PixelTest, TenRequestsDrawOneGLFrame) {
  GLScene scene(QSize(200, 100));
  scene.view->root()->addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 200, 100)));
  scene.quiet();
  const int before = scene.surface->framesDrawn();
  for (int i = 0; i < 10; ++i) scene.view->tl_setNeedsRender();
  uitest::drain();
  testsupport::spinUntil([&] { return scene.surface->framesDrawn() > before; }, std::chrono::seconds(60));
  EXPECT_EQ(scene.surface->framesDrawn(), before + 1);
}

// Records the regions Qt repaints the surface with: what goes to the window's
// backing store, and from there to the X server.
class PaintRegions : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return QObject::eventFilter(watched, event);
  }
  std::vector<QRegion> regions;
};

TEST_F(Mesa22_3_6PixelTest, ALightChangeReachesTheWindowAsItsRegionAlone) {
  GLScene scene(QSize(200, 100));
  scene.view->root()->addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 200, 100)));
  auto keyboard = std::make_shared<TLNVGKeyboard>(QRectF(0, 0, 200, 100));
  auto light = std::make_shared<TLNVGPulse>(QRectF(150, 10, 8, 8));
  keyboard->tl_addItem(light);
  scene.view->root()->addChild(keyboard);
  scene.view->tl_invalidateStatic();
  scene.quiet();
  const QImage lit = scene.picture();
  ASSERT_NE(lit.pixel(154, 14), lit.pixel(140, 14));
  PaintRegions paints;
  scene.surface->installEventFilter(&paints);
  const long long read = scene.surface->pixelsReadBack();
  const int frames = scene.surface->framesDrawn();
  light->tl_setColor_opacity_duration_ease(tlcolors::orange(), 0, 0, 0);
  testsupport::spinUntil([&] {
    uitest::drain();
    return !paints.regions.empty();
  });
  scene.settle();
  scene.surface->removeEventFilter(&paints);

  EXPECT_EQ(scene.surface->framesDrawn(), frames + 1);
  const QRect around(148, 8, 12, 12);
  EXPECT_LE(scene.surface->pixelsReadBack() - read, around.width() * around.height());
  ASSERT_FALSE(paints.regions.empty());
  for (const QRegion& region : paints.regions) EXPECT_TRUE(around.contains(region.boundingRect()));
  // The picture shown holds the frame: the light is gone.
  const QImage picture = scene.picture();
  EXPECT_EQ(picture.pixel(154, 14), picture.pixel(140, 14));
}

TEST_F(Mesa22_3_6PixelTest, ReparentingKeepsTheContextAndTheSceneKeepsDrawing) {
  GLScene scene(QSize(200, 100));
  scene.view->root()->addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 200, 100)));
  const QImage before = scene.picture();
  ASSERT_NE(before.pixel(100, 50), qRgb(0, 0, 0));  // the red background is drawn
  QWidget other;
  other.resize(200, 100);
  auto* layout = new QVBoxLayout(&other);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scene.view);  // into another window: the off-screen context goes along
  other.show();
  const int frames = scene.surface->framesDrawn();
  scene.view->tl_invalidateStatic();
  // The frame asked for before the new window was exposed follows its exposure.
  ASSERT_TRUE(testsupport::spinUntil(
      [&] {
        uitest::drain();
        return scene.surface->framesDrawn() > frames;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(scene.surface->contextsLost(), 0);
  const QImage after = scene.picture();
  EXPECT_LE(differing(before, after), 0.001);
}

// The hand-over of frames to the surface's render thread, on real GL.
class GLSurfaceTest : public Mesa22_3_6PixelTest {};

// A light over the red background, lit (or not) in the picture.
struct LitScene {
  GLScene scene{QSize(200, 100)};
  std::shared_ptr<TLNVGPulse> light = std::make_shared<TLNVGPulse>(QRectF(150, 10, 8, 8));
  LitScene() {
    scene.view->root()->addChild(std::make_shared<TLNVGTopBackground>(QRectF(0, 0, 200, 100)));
    auto keyboard = std::make_shared<TLNVGKeyboard>(QRectF(0, 0, 200, 100));
    keyboard->tl_addItem(light);
    scene.view->root()->addChild(keyboard);
    scene.view->tl_invalidateStatic();
    scene.quiet();
  }
  bool lit() {
    const QImage picture = scene.surface->grabFramebuffer();
    return picture.pixel(154, 14) != picture.pixel(140, 14);
  }
};

TEST_F(GLSurfaceTest, FramesAskedForFasterThanTheyDrawGatherAndTheNewestStateShowsInTheEnd) {
  LitScene s;
  // Whole frames of a large window with the static layer rebuilt: each takes
  // GL far longer than it takes to record, so most are asked for while the
  // render thread is busy.
  s.scene.window.resize(1200, 750);
  ASSERT_TRUE(testsupport::spinUntil(
      [&] {
        uitest::drain();
        return s.scene.surface->grabFramebuffer().width() >= 1200;
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(s.lit());
  const int before = s.scene.surface->framesDrawn();
  constexpr int kAsked = 50;
  for (int i = 0; i < kAsked; ++i) {
    s.light->tl_setColor_opacity_duration_ease(i % 2 == 0 ? tlcolors::orange() : tlcolors::yellow(), 1, 0, 0);
    s.scene.view->tl_invalidateStatic();
    s.scene.view->tl_renderNow();
  }
  // Only the last one asked for puts the light out.
  s.light->tl_setColor_opacity_duration_ease(tlcolors::orange(), 0, 0, 0);
  s.scene.view->tl_invalidateStatic();
  s.scene.view->tl_renderNow();
  EXPECT_FALSE(s.lit());
  const int drawn = s.scene.surface->framesDrawn() - before;
  EXPECT_GE(drawn, 1);
  EXPECT_LT(drawn, kAsked);
  s.scene.settle();
  EXPECT_FALSE(s.lit());
}

TEST_F(GLSurfaceTest, AWindowClosedWithAFrameInFlightGoesCleanlyAndTheNextOneDraws) {
  for (int round = 0; round < 3; ++round) {
    auto s = std::make_unique<LitScene>();
    s->light->tl_setColor_opacity_duration_ease(tlcolors::orange(), 0, 0, 0);
    s->scene.view->tl_invalidateStatic();
    s->scene.view->tl_renderNow();
    s->scene.view->tl_renderNow();
    s.reset();
    // What the render thread told the gone surface is never delivered.
    QCoreApplication::processEvents();
    uitest::drain();
  }
  LitScene next;
  EXPECT_GT(next.scene.surface->framesDrawn(), 0);
  EXPECT_TRUE(next.lit());
}

TEST_F(GLSurfaceTest, AResizeWhileAFrameDrawsEndsWithTheNewSizeDrawnWhole) {
  LitScene s;
  s.light->tl_setColor_opacity_duration_ease(tlcolors::orange(), 0.5, 0, 0);
  s.scene.view->tl_renderNow();
  s.scene.window.resize(300, 150);
  const QSize device = QSize(300, 150) * s.scene.view->tl_backing_scale();
  ASSERT_TRUE(testsupport::spinUntil(
      [&] {
        uitest::drain();
        return s.scene.surface->grabFramebuffer().size() == device;
      },
      std::chrono::seconds(60)));
  s.scene.quiet();
  const QImage resized = s.scene.picture();

  // The same scene drawn at that size from the start.
  LitScene fresh;
  fresh.light->tl_setColor_opacity_duration_ease(tlcolors::orange(), 0.5, 0, 0);
  fresh.scene.window.resize(300, 150);
  ASSERT_TRUE(testsupport::spinUntil(
      [&] {
        uitest::drain();
        return fresh.scene.surface->grabFramebuffer().size() == device;
      },
      std::chrono::seconds(60)));
  fresh.scene.quiet();
  EXPECT_LE(differing(resized, fresh.scene.picture()), 0.001);
  // Beyond the old size the frame drew black, not what a screen of the old size left.
  EXPECT_EQ(resized.pixel(250, 120), qRgb(0, 0, 0));
  EXPECT_NE(resized.pixel(100, 50), qRgb(0, 0, 0));
}

// The backing store's shared memory segments come from the X server.
bool backingStoreInSharedMemory() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("memfd:xorg") != std::string::npos) return true;
  return false;
}

// A light blinking over the same region, as the tempo light does: each change
// reaches the X server's copy of the window, sent through the display socket
// (the backing store holds no segment shared with the server).
TEST_F(GLSurfaceTest, ALightBlinkingInPlaceReachesTheServerThroughTheDisplaySocket) {
  LitScene s;
  for (int i = 0; i < 6; ++i) {
    s.light->tl_setColor_opacity_duration_ease(tlcolors::orange(), i % 2 == 0 ? 0 : 1, 0, 0);
    s.scene.settle();
    const QImage picture = s.scene.picture();
    QImage onServer;
    // The server applies what it was sent in its own time.
    testsupport::spinUntil([&] {
      uitest::drain();
      onServer = s.scene.window.screen()->grabWindow(s.scene.window.winId()).toImage();
      return onServer.pixel(154, 14) == picture.pixel(154, 14);
    });
    EXPECT_EQ(onServer.pixel(154, 14), picture.pixel(154, 14)) << "change " << i;
    EXPECT_EQ(picture.pixel(154, 14) != picture.pixel(140, 14), i % 2 == 1) << "change " << i;
  }
  EXPECT_FALSE(backingStoreInSharedMemory());
}

}  // namespace
