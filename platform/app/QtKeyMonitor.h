#pragma once
// The key monitor on Qt: an application-wide event filter that sees each key
// where the window system hands it in (the top-level window, before its
// focused view), so every key-down and key-up is seen once whichever control
// has the focus, a pop-up's included.
//
// X11 repeats a held key as release and press pairs. The monitor asks the X
// server for detectable auto-repeat (presses only, the release when the key
// is let go); where the server refuses, a release is held back for a moment
// and dropped with the press of the same key and time stamp that follows it.
// Either way a repeat reaches the handlers as a key-down marked isARepeat, and
// a key-up only when the key is let go. Main thread only.

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/app/KeyMonitor.h"

class QKeyEvent;

namespace app {

class KeyboardLayout;

class QtKeyMonitor : public QObject, public KeyMonitor {
  Q_OBJECT
 public:
  struct Options {
    // Ask the X server for detectable auto-repeat (X11 only).
    bool askForDetectableAutoRepeat = true;
    // How long a release waits for the press of its repeat pair.
    int pairingWindowMs = 15;
  };

  // Needs the QGuiApplication; filters its events from now on.
  QtKeyMonitor();
  explicit QtKeyMonitor(Options options);
  ~QtKeyMonitor() override;

  Token addLocalMonitorForKeyEvents(Handler handler) override;
  void removeMonitor(Token token) override;
  std::optional<std::string> charactersForKeyCode(std::uint16_t keyCode) override;

  // The X server sends no release and press pairs.
  bool detectableAutoRepeat() const { return detectableAutoRepeat_; }
  // Releases are paired with presses of the same time stamp.
  bool pairsReleases() const { return pairsReleases_; }
  // The layout characters come from (tests); null reads the user's again.
  void setLayout(std::unique_ptr<KeyboardLayout> layout);

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  struct Pending {
    std::uint16_t evdev;
    std::uint64_t time;
    KeyEvent event;
  };
  void handleKey(const QKeyEvent& key);
  KeyEvent translate(const QKeyEvent& key, std::uint16_t evdev) const;
  void flushPendingRelease();
  void forgetHeldKeys();
  void deliver(const KeyEvent& event);
  KeyboardLayout* layout();

  std::vector<std::pair<Token, Handler>> handlers_;
  Token next_ = 1;
  bool detectableAutoRepeat_ = false;
  bool pairsReleases_ = false;
  bool x11_ = false;
  int pairingWindowMs_;
  std::set<std::uint16_t> held_;  // evdev codes of the keys down
  std::optional<Pending> pending_;
  QTimer pairTimer_;
  std::unique_ptr<KeyboardLayout> layout_;
  bool layoutFixed_ = false;
};

}  // namespace app
