#include "platform/app/QtKeyMonitor.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

#include "platform/app/KeyCodes.h"
#include "platform/app/KeyboardLayout.h"
#include "platform/app/Window.h"
#include "platform/app/X11AutoRepeat.h"
#include "platform/base/HostClock.h"

namespace app {
namespace {

// The X11 core state's Lock bit; xkbcommon keeps the core modifiers at the
// same indices, so Wayland's state has it there too.
constexpr std::uint32_t kNativeLockMask = 1u << 1;

std::uint64_t modifierFlagsOf(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  std::uint64_t flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= kKeyModifierShift;
  if (modifiers & Qt::ControlModifier) flags |= kKeyModifierControl;
  if (modifiers & (Qt::AltModifier | Qt::GroupSwitchModifier)) flags |= kKeyModifierOption;
  if (modifiers & Qt::MetaModifier) flags |= kKeyModifierCommand;
  if (modifiers & Qt::KeypadModifier) flags |= kKeyModifierNumericPad;
  if (key.nativeModifiers() & kNativeLockMask) flags |= kKeyModifierCapsLock;
  return flags;
}

// An editable text view or a date picker, or a view inside one.
bool editsText(const QWidget* focus) {
  if (!focus) return false;
  if (focus->testAttribute(Qt::WA_InputMethodEnabled)) return true;
  for (const QWidget* widget = focus; widget; widget = widget->parentWidget()) {
    if (qobject_cast<const QDateTimeEdit*>(widget) || qobject_cast<const QCalendarWidget*>(widget)) return true;
    if (widget->isWindow()) break;
  }
  return false;
}

}  // namespace

QtKeyMonitor::QtKeyMonitor() : QtKeyMonitor(Options{}) {}

QtKeyMonitor::QtKeyMonitor(Options options) : pairingWindowMs_(options.pairingWindowMs) {
  pairTimer_.setSingleShot(true);
  connect(&pairTimer_, &QTimer::timeout, this, [this] { flushPendingRelease(); });
  x11_ = QGuiApplication::platformName() == QLatin1String("xcb");
  if (x11_ && options.askForDetectableAutoRepeat)
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
      detectableAutoRepeat_ = askForDetectableAutoRepeat(x11->display());
  // Wayland and the other platforms repeat in the client, and Qt marks both
  // halves of each pair.
  pairsReleases_ = x11_ && !detectableAutoRepeat_;
  qApp->installEventFilter(this);
}

QtKeyMonitor::~QtKeyMonitor() {
  if (qApp) qApp->removeEventFilter(this);
}

KeyMonitor::Token QtKeyMonitor::addLocalMonitorForKeyEvents(Handler handler) {
  handlers_.emplace_back(next_, std::move(handler));
  return next_++;
}

void QtKeyMonitor::removeMonitor(Token token) {
  std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
}

bool QtKeyMonitor::eventFilter(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // The window hands the key on to its focused view, and an unhandled key
      // goes up to the view's parents: seen at the window, each key is seen once.
      if (receiver->isWindowType()) handleKey(*static_cast<QKeyEvent*>(event));
      break;
    case QEvent::ApplicationStateChange:
      if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
        // The releases of keys held now go to another program.
        forgetHeldKeys();
      else if (!layoutFixed_)
        // The layout may have been changed meanwhile, in the desktop's settings.
        layout_.reset();
      break;
    case QEvent::KeyboardLayoutChange:
      if (!layoutFixed_) layout_.reset();
      break;
    default:
      break;
  }
  return false;
}

void QtKeyMonitor::handleKey(const QKeyEvent& key) {
  const std::uint16_t evdev = evdevForNativeScanCode(key.nativeScanCode());
  KeyEvent out = translate(key, evdev);
  if (x11_ && layout_ && !layoutFixed_) layout_->setLayoutIndex((key.nativeModifiers() >> 13) & 3);
  const std::uint64_t time = key.timestamp();

  if (evdev == 0) {
    // A key of no physical position: nothing to pair or hold.
    flushPendingRelease();
    deliver(out);
    return;
  }
  if (key.type() == QEvent::KeyPress) {
    if (pending_ && pending_->evdev == evdev && pending_->time == time) {
      // The release held back was the first half of a repeat.
      pending_.reset();
      pairTimer_.stop();
      out.isARepeat = true;
      deliver(out);
      return;
    }
    flushPendingRelease();
    if (key.isAutoRepeat() || held_.contains(evdev))
      out.isARepeat = true;
    else
      held_.insert(evdev);
    deliver(out);
    return;
  }

  flushPendingRelease();
  // Qt found the press of the pair already queued and marked both.
  if (key.isAutoRepeat()) return;
  if (pairsReleases_ && held_.contains(evdev)) {
    pending_ = Pending{evdev, time, std::move(out)};
    pairTimer_.start(pairingWindowMs_);
    return;
  }
  held_.erase(evdev);
  deliver(out);
}

KeyEvent QtKeyMonitor::translate(const QKeyEvent& key, std::uint16_t evdev) const {
  KeyEvent out;
  out.type = key.type() == QEvent::KeyPress ? KeyEvent::Type::KeyDown : KeyEvent::Type::KeyUp;
  out.keyCode = evdev ? keyCodeForEvdev(evdev) : kNoKeyCode;
  out.characters = key.text().toStdString();
  out.modifierFlags = modifierFlagsOf(key);
  out.timeStamp = base::hostTimeNow();
  if (QWidget* window = QApplication::activeWindow()) {
    out.keyWindowClass = windowClassOf(window);
    out.keyWindowIdentifier = window->objectName().toStdString();
  }
  out.firstResponderEditsText = editsText(QApplication::focusWidget());
  return out;
}

void QtKeyMonitor::flushPendingRelease() {
  if (!pending_) return;
  pairTimer_.stop();
  Pending pending = std::move(*pending_);
  pending_.reset();
  held_.erase(pending.evdev);
  deliver(pending.event);
}

void QtKeyMonitor::forgetHeldKeys() {
  flushPendingRelease();
  held_.clear();
}

void QtKeyMonitor::deliver(const KeyEvent& event) {
  const auto handlers = handlers_;
  for (const auto& [token, handler] : handlers)
    if (std::any_of(handlers_.begin(), handlers_.end(), [token = token](const auto& entry) { return entry.first == token; }))
      handler(event);
}

void QtKeyMonitor::setLayout(std::unique_ptr<KeyboardLayout> layout) {
  layout_ = std::move(layout);
  layoutFixed_ = layout_ != nullptr;
}

KeyboardLayout* QtKeyMonitor::layout() {
  if (!layout_) {
    if (x11_)
      if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        layout_ = KeyboardLayout::fromX11(x11->connection());
    if (!layout_) layout_ = KeyboardLayout::fromNames(KeyboardLayout::systemNames());
  }
  return layout_.get();
}

std::optional<std::string> QtKeyMonitor::charactersForKeyCode(std::uint16_t keyCode) {
  const std::uint16_t evdev = evdevForKeyCode(keyCode);
  if (evdev == 0) return std::nullopt;
  KeyboardLayout* current = layout();
  return current ? current->charactersForEvdev(evdev) : std::nullopt;
}

}  // namespace app
