// A scene recorded on one thread and played on another draws the very pixels
// NanoVG's GL3 back end draws when it is called directly: layers, gradients,
// strokes, images, scissors, clipped partial frames and text whose glyph
// atlas grows between frames. Needs an X display (xvfb-run) for Mesa's GL.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gfx/FontLibrary.h"
#include "platform/gfx/FrameRecorder.h"
#include "platform/gfx/GLFramePlayer.h"

#define NANOVG_GL3 1
#include "nanovg_gl.h"
extern "C" {
#include "nanovg_gl_utils.h"
void tlnvgKeepScissor(int keep);
}

namespace {

constexpr int kWidth = 160, kHeight = 120;

// What the scene asks of where it draws, so that both paths make the same NanoVG calls.
struct Target {
  std::function<int(int width, int height)> makeLayer;  // its image id
  std::function<void(int image)> bind;                  // 0: the screen
  std::function<void(float r, float g, float b, float a)> clear;
  std::function<void(int x, int y, int width, int height)> clip;
  std::function<void()> unclip;
};

void drawScene(NVGcontext* vg, const Target& target, int font) {
  target.bind(0);
  target.clear(0, 0, 0, 1);
  const int layer = target.makeLayer(64, 48);
  target.bind(layer);
  target.clear(0, 0, 0, 0);
  nvgBeginFrame(vg, 64, 48, 1);
  nvgBeginPath(vg);
  nvgCircle(vg, 32, 24, 20);
  nvgFillPaint(vg, nvgRadialGradient(vg, 32, 24, 4, 20, nvgRGBA(255, 200, 0, 255), nvgRGBA(0, 80, 255, 128)));
  nvgFill(vg);
  nvgFontFaceId(vg, font);
  nvgFontSize(vg, 14);
  nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
  nvgText(vg, 4, 40, "Ab", nullptr);
  nvgEndFrame(vg);
  target.bind(0);

  nvgBeginFrame(vg, kWidth, kHeight, 1);
  nvgBeginPath(vg);
  nvgRect(vg, 0, 0, kWidth, kHeight);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, kHeight, nvgRGBA(200, 0, 20, 255), nvgRGBA(90, 0, 10, 255)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgRoundedRect(vg, 10.5f, 10.5f, 80, 40, 6);
  nvgStrokeColor(vg, nvgRGBA(220, 220, 220, 255));
  nvgStrokeWidth(vg, 2);
  nvgStroke(vg);
  nvgBeginPath(vg);
  nvgRect(vg, 90, 60, 64, 48);
  nvgFillPaint(vg, nvgImagePattern(vg, 90, 60, 64, 48, 0, layer, 0.8f));
  nvgFill(vg);
  nvgSave(vg);
  nvgScissor(vg, 20, 60, 30, 30);
  nvgBeginPath(vg);
  nvgEllipse(vg, 35, 75, 30, 12);
  nvgFillColor(vg, nvgRGBA(0, 200, 120, 200));
  nvgFill(vg);
  nvgRestore(vg);
  nvgFontFaceId(vg, font);
  nvgFontSize(vg, 18);
  nvgFillColor(vg, nvgRGBA(255, 160, 0, 255));
  nvgText(vg, 12, 36, "Tolvane 123", nullptr);
  nvgEndFrame(vg);

  // A second frame over part of the first, clipped, with glyphs not seen yet.
  target.clip(8, 90, 80, 24);
  nvgBeginFrame(vg, kWidth, kHeight, 1);
  nvgBeginPath(vg);
  nvgRect(vg, 0, 80, kWidth, 40);
  nvgFillColor(vg, nvgRGBA(20, 20, 60, 255));
  nvgFill(vg);
  nvgFontSize(vg, 22);
  nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
  nvgText(vg, 10, 108, "xyzQW#%", nullptr);
  nvgEndFrame(vg);
  target.unclip();
}

// The GL context both paths draw on, current on the thread that made it.
struct Gl {
  QOffscreenSurface* surface;
  std::unique_ptr<QOpenGLContext> context = std::make_unique<QOpenGLContext>();
  explicit Gl(QOffscreenSurface* s) : surface(s) {
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create() || !context->makeCurrent(surface)) context.reset();
  }
  ~Gl() {
    if (context) context->doneCurrent();
  }
};

// The scene drawn straight through NanoVG's GL3 back end into a framebuffer.
std::vector<std::uint32_t> drawDirectly(const std::string& fontPath) {
  unsigned fbo = 0, colour = 0, stencil = 0;
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
  glGenRenderbuffers(1, &stencil);
  glBindRenderbuffer(GL_RENDERBUFFER, stencil);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
  NVGcontext* vg = nvgCreateGL3(1 | 2);
  std::vector<NVGLUframebuffer*> layers;
  int bound = kHeight;
  Target target{[&](int w, int h) {
                  layers.push_back(nvgluCreateFramebuffer(vg, w, h, 0));
                  return layers.back()->image;
                },
                [&](int image) {
                  for (NVGLUframebuffer* layer : layers) {
                    if (layer->image != image) continue;
                    int w = 0, h = 0;
                    nvgImageSize(vg, image, &w, &h);
                    glBindFramebuffer(GL_FRAMEBUFFER, layer->fbo);
                    glViewport(0, 0, w, h);
                    bound = h;
                    return;
                  }
                  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
                  glViewport(0, 0, kWidth, kHeight);
                  bound = kHeight;
                },
                [](float r, float g, float b, float a) {
                  glClearColor(r, g, b, a);
                  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                },
                [&](int x, int y, int w, int h) {
                  glEnable(GL_SCISSOR_TEST);
                  glScissor(x, bound - y - h, w, h);
                  tlnvgKeepScissor(1);
                },
                [] {
                  glDisable(GL_SCISSOR_TEST);
                  tlnvgKeepScissor(0);
                }};
  drawScene(vg, target, nvgCreateFont(vg, "face", fontPath.c_str()));
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  for (NVGLUframebuffer* layer : layers) nvgluDeleteFramebuffer(layer);
  nvgDeleteGL3(vg);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &colour);
  glDeleteRenderbuffers(1, &stencil);
  // Top row first, as the player reads back.
  std::vector<std::uint32_t> flipped(pixels.size());
  for (int row = 0; row < kHeight; ++row)
    std::copy_n(pixels.begin() + (kHeight - 1 - row) * kWidth, kWidth, flipped.begin() + row * kWidth);
  return flipped;
}

// The scene recorded here; the record played on a thread of its own.
gfx::FrameRecord record(const std::string& fontPath) {
  gfx::FrameRecorder recorder;
  NVGcontext* vg = recorder.createContext(1 | 2);
  std::vector<gfx::Framebuffer*> layers;
  Target target{[&](int w, int h) {
                  layers.push_back(recorder.createFramebuffer(w, h, 0));
                  return layers.back()->image;
                },
                [&](int image) {
                  const gfx::Framebuffer* found = nullptr;
                  for (const gfx::Framebuffer* layer : layers)
                    if (layer->image == image) found = layer;
                  recorder.bindFramebuffer(found);
                },
                [&](float r, float g, float b, float a) { recorder.clear(r, g, b, a); },
                [&](int x, int y, int w, int h) { recorder.setClip(x, y, w, h); },
                [&] { recorder.clearClip(); }};
  drawScene(vg, target, nvgCreateFont(vg, "face", fontPath.c_str()));
  gfx::FrameRecord frame = recorder.take();
  for (gfx::Framebuffer* layer : layers) recorder.deleteFramebuffer(layer);
  recorder.deleteContext(vg);
  // What went with the context is recorded too, for the next frame.
  EXPECT_FALSE(recorder.current().empty());
  frame.width = kWidth;
  frame.height = kHeight;
  return frame;
}

TEST(GLFramePlayerTest, APlayedRecordDrawsThePixelsOfADirectDraw) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qputenv("QT_QPA_PLATFORM", "xcb");
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setStencilBufferSize(8);
  QSurfaceFormat::setDefaultFormat(format);
  static int argc = 1;
  static char name[] = "gfx_tests";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process, so the GL driver stays loaded as long.
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  const auto face = gfx::FontLibrary::shared().fileFor("DejaVuSans");
  ASSERT_TRUE(face && !face->path.empty());

  QOffscreenSurface surface;
  surface.setFormat(QSurfaceFormat::defaultFormat());
  surface.create();
  ASSERT_TRUE(surface.isValid());

  std::vector<std::uint32_t> direct;
  {
    Gl gl(&surface);
    ASSERT_TRUE(gl.context);
    direct = drawDirectly(face->path);
  }
  const gfx::FrameRecord frame = record(face->path);
  std::vector<std::uint32_t> played(kWidth * kHeight);
  bool ok = false;
  std::thread render([&] {
    Gl gl(&surface);
    if (!gl.context) return;
    gfx::GLFramePlayer player;
    ok = player.play(frame);
    player.readBack(0, 0, kWidth, kHeight, played.data());
    player.release();
  });
  render.join();
  ASSERT_TRUE(ok);

  // The scene drew something of each kind: not one flat colour.
  EXPECT_NE(direct[kWidth * 5 + 5], direct[kWidth * 100 + 20]);
  int differing = 0;
  for (std::size_t i = 0; i < direct.size(); ++i) differing += direct[i] != played[i];
  EXPECT_EQ(differing, 0);
}

}  // namespace
