#pragma once
// The one account panel: 460 wide, frameless, over the top of its document
// window's content and centred on it (following the window when it moves),
// or centred on the screen on its own; its height follows its content within
// the room the screen gives. A close request hides it through the bridge. It
// carries the account windows' identifier, so the computer keyboard plays no
// notes while it has the focus. Main thread.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class TLAccountPanel : public QWidget {
 public:
  static constexpr int kWidth = 460;
  static constexpr int kInitialHeight = 560;

  // The content height for a fitting height (0: unknown), given the top of the
  // parent's content (global y, none without a parent) and the screen's
  // available area (none without a screen).
  static int fittedHeight(int fit, std::optional<int> parentContentTop, std::optional<QRect> available);
  // The panel's frame for a content height: over the parent's content, centred
  // on it (x rounded); without a parent, centred on the screen the first time,
  // else keeping the top-left corner.
  static QRect placement(int height, std::optional<QRect> parentContent, bool visible, QRect current,
                         std::optional<QRect> available);
  // A change of at most one point leaves the frame alone.
  static bool needsRefit(int fitted, int current) { return std::abs(fitted - current) > 1; }

  // `content` fills the panel; `fitting` measures its height at a width.
  // `closeRequest` runs for a close request to the panel, `parentGone` when
  // the parent window is hidden or closed.
  TLAccountPanel(QWidget* parentWindow, QWidget* content, std::function<int(int)> fitting,
                 std::function<void()> closeRequest, std::function<void()> parentGone);
  ~TLAccountPanel() override;

  QWidget* parentWindow() const { return parent_; }
  QWidget* content() const { return content_; }
  // Measures and places the panel as the rules above say.
  void place(bool initial);
  void refit();

 protected:
  void closeEvent(QCloseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<QRect> parentContent() const;
  std::optional<QRect> availableArea() const;

  QPointer<QWidget> parent_;
  QWidget* content_;
  std::function<int(int)> fitting_;
  std::function<void()> closeRequest_;
  std::function<void()> parentGone_;
};
