/*
 * Watches the whole application for GL surfaces being shown and hands freed memory back after each
 * one settles, by frame count and by timer.
 */
#include "app/FirstFrameMemoryReturn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/base/FreedMemory.h"
#include "platform/gfx/GLSurface.h"

FirstFrameMemoryReturn::FirstFrameMemoryReturn(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

bool FirstFrameMemoryReturn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show) return false;
  auto* surface = qobject_cast<gfx::GLSurface*>(watched);
  if (!surface) return false;
  auto frames = std::make_shared<int>(0);
  // The lambda needs the handle of its own connection, which exists only after connect() returns,
  // so both share this holder. The tenth frame disconnects it.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(surface, &gfx::GLSurface::frameShown, this, [frames, connection] {
    if (++*frames < kSettledFrames) return;
    QObject::disconnect(*connection);
    base::returnFreedMemory();
  });
  // Runs even when the frames came first.
  QTimer::singleShot(kSettledMilliseconds, this, [] { base::returnFreedMemory(); });
  return false;
}
