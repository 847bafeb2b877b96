#pragma once
// The floating panel of a plug-in window. It has nothing of its own: its class
// is how the coordinator tells plug-in windows from document windows (the key
// and main notifications carry the window's class name). Main thread only.

#include <QWidget>

class QMSAudioUnitWindow : public QWidget {
  Q_OBJECT
 public:
  // A titled, closable utility panel that floats over `parent`.
  explicit QMSAudioUnitWindow(QWidget* parent = nullptr);
};
