#pragma once
// A NanoVG renderer without a GPU: every fill, stroke and triangle batch the
// context hands its back end is recorded with its paint, scissor and bounds,
// tagged with the layer it went to. Exact tests of what the scene draws read
// the record. Off-screen layers are images of the context. Main thread only.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/GpuSurface.h"
#include "platform/gfx/NanoVG.h"

namespace gfx {

struct RecordedCall {
  enum class Kind { Frame, Fill, Stroke, Triangles, Flush };
  Kind kind = Kind::Fill;
  // The bound layer's image id, 0 for the screen.
  int target = 0;
  NVGpaint paint{};
  NVGscissor scissor{};
  // Bounding box of the vertices handed over: min x, min y, max x, max y.
  std::array<float, 4> bounds{};
  float strokeWidth = 0;
  int vertexCount = 0;
  // The surface's clip when the call was made (device pixels, top left
  // origin: x, y, width, height), when one was set.
  bool clipped = false;
  std::array<int, 4> clip{};
  // Frame only: viewport width, height and pixel ratio.
  float width = 0, height = 0, ratio = 0;
};

class RecordingSurface final : public GpuSurface {
 public:
  RecordingSurface();
  ~RecordingSurface() override;

  QWidget* widget() override { return nullptr; }
  void renderNow() override;
  // Partial after the first frame, as a window's surface keeps its contents.
  void renderRegionNow(const QRect& viewRect) override;
  const char* contextFunctionName() const override { return "nvgCreateInternal"; }
  NVGcontext* createContext(int flags) override;
  void deleteContext(NVGcontext* context) override;
  Framebuffer* createFramebuffer(NVGcontext* context, int width, int height, int imageFlags) override;
  void bindFramebuffer(Framebuffer* framebuffer) override;
  void deleteFramebuffer(Framebuffer* framebuffer) override;
  void setClip(const QRect& deviceRect) override;
  void clearClip() override { clipped_ = false; }

  // A context of its own for tests that draw without a host.
  static NVGcontext* makeContext(RecordingSurface& surface);

  // Failure switches for the error paths.
  void setFailContext(bool fail) { failContext_ = fail; }
  void setFailFramebuffers(bool fail) { failFramebuffers_ = fail; }
  // Simulates losing the GPU context (as re-parenting does).
  void loseContext() { runContextLost(); }

  const std::vector<RecordedCall>& calls() const { return calls_; }
  void clear() { calls_.clear(); }
  // Draw calls (fills, strokes, triangles) that went to `target`.
  std::vector<RecordedCall> drawsTo(int target) const;
  int frames() const { return frames_; }
  // The view rectangle the last frame handed on to the screen; empty when
  // the frame drew everything.
  QRect lastRegion() const { return lastRegion_; }
  int liveTextures() const { return static_cast<int>(textures_.size()); }
  int liveFramebuffers() const { return liveFramebuffers_; }
  int contextsMade() const { return contextsMade_; }

 private:
  friend struct RecordingCallbacks;
  struct Texture {
    int type, width, height, flags;
  };
  std::vector<RecordedCall> calls_;
  std::map<int, Texture> textures_;
  int nextTexture_ = 1;
  int target_ = 0;
  bool clipped_ = false;
  std::array<int, 4> clip_{};
  QRect lastRegion_;
  int frames_ = 0;
  int liveFramebuffers_ = 0;
  int contextsMade_ = 0;
  bool failContext_ = false;
  bool failFramebuffers_ = false;
};

}  // namespace gfx
