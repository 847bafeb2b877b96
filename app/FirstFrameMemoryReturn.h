#pragma once
// A window's first whole frames on the software GL take many times the
// memory of a later frame, which draws only its changed region; the
// rasteriser frees it a frame or two later, and freed it would stay resident
// in the allocator's free lists. Once a GL surface shown has drawn a few
// frames more (or a few seconds have passed, for a window where nothing
// moves), that memory goes back to the system. Main thread only.

#include <QObject>

class FirstFrameMemoryReturn final : public QObject {
 public:
  // Frames after a surface is shown, and the time, after which its first
  // frames' memory has been freed.
  static constexpr int kSettledFrames = 10;
  static constexpr int kSettledMilliseconds = 5000;

  // Watches the application's widgets from now on, as long as it lives.
  explicit FirstFrameMemoryReturn(QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
