#include "ui/windows/QMSAudioUnitWindowController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include "engine/core/QMSLogic.h"
#include "ui/windows/QMSAudioUnitWindow.h"

namespace {

// The one place typing goes on: a text the user edits.
bool isEditableText(const QWidget* widget) {
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

void raiseOnGlobalCenter(const void* sender, const char* key) {
  if (const auto& center = QMSLogic::shared().qms_notification_center()) center->wl_raise_event_key_value(sender, key);
}

}  // namespace

QMSAudioUnitWindowController::QMSAudioUnitWindowController(QWidget* view) : my_view_(view) {
  QWidget* panel = window();
  panel->installEventFilter(this);
  if (my_view_) my_view_->installEventFilter(this);
}

QMSAudioUnitWindowController::~QMSAudioUnitWindowController() {
  if (QWidget* panel = isWindowLoaded() ? window() : nullptr) panel->removeEventFilter(this);
  if (my_view_) my_view_->removeEventFilter(this);
}

QWidget* QMSAudioUnitWindowController::wl_create_window() {
  auto* panel = new QMSAudioUnitWindow();
  const QSize size = my_view_ ? my_view_->size() : QSize(0, 0);
  if (my_view_) {
    my_view_->setParent(panel);
    my_view_->move(0, 0);
    my_view_->show();
  }
  panel->resize(size);
  // Centred on the screen, like a new panel of that size.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(screen->availableGeometry().center());
    panel->move(frame.topLeft());
  }
  return panel;
}

void QMSAudioUnitWindowController::setQms_audio_node(const std::shared_ptr<QMSAudioNode>& node) {
  qms_audio_node_ = node;
  window()->setWindowTitle(QString::fromStdString(windowTitleForDocumentDisplayName({})));
}

std::string QMSAudioUnitWindowController::windowTitleForDocumentDisplayName(const std::string&) const {
  auto node = qms_audio_node_.lock();
  return node ? node->qms_generic_name() : std::string();
}

bool QMSAudioUnitWindowController::eventFilter(QObject* watched, QEvent* event) {
  QWidget* panel = window();
  if (watched == panel) {
    switch (event->type()) {
      case QEvent::WindowActivate: raiseOnGlobalCenter(this, "p_audio_unit_window_become_key"); break;
      case QEvent::WindowDeactivate: raiseOnGlobalCenter(this, "p_audio_unit_window_resign_key"); break;
      case QEvent::KeyPress:
        // A key press nothing in the panel took: let it go on only from a text
        // being edited, drop every other one without a sound.
        if (!isEditableText(QApplication::focusWidget())) {
          event->accept();
          return true;
        }
        break;
      default: break;
    }
  } else if (watched == my_view_ && event->type() == QEvent::Resize) {
    QPointer<QObject> source(watched);
    QTimer::singleShot(0, this, [this, source] { followViewSize(source); });
  }
  return QObject::eventFilter(watched, event);
}

void QMSAudioUnitWindowController::followViewSize(QObject* source) {
  if (resizing_) return;
  resizing_ = true;
  QWidget* panel = window();
  auto* view = qobject_cast<QWidget*>(source);
  if (view && view == my_view_ && view->window() == panel) {
    view->move(0, 0);
    const QPoint topLeft = panel->geometry().topLeft();
    panel->resize(view->size());
    panel->move(panel->pos() + (topLeft - panel->geometry().topLeft()));
  }
  resizing_ = false;
}
