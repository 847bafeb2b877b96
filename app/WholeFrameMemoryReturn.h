#pragma once
// A whole frame on the software GL (a window's first, a resize, a rebuilt
// static layer) takes many times the memory of a later frame, which draws
// only its changed region; the rasteriser frees it a frame or two later, and
// freed it would stay resident in the allocator's free lists. Once a GL
// surface has drawn a few frames more after a whole one (or a few seconds
// have passed, for a window where nothing moves), that memory goes back to
// the system, and so do the shader compiler's code pages, which only a new
// shader needs. Main thread only.

#include <QObject>

class WholeFrameMemoryReturn final : public QObject {
 public:
  // Frames after a whole frame, and the time, after which its memory has been freed.
  static constexpr int kSettledFrames = 10;
  static constexpr int kSettledMilliseconds = 5000;

  // Watches the application's GL surfaces, those made already and later, as
  // long as it lives.
  explicit WholeFrameMemoryReturn(QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
