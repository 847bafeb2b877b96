#pragma once
// The account windows' small widgets: the container that scrolls only when
// its content is taller than the room it has, the round close button that
// also answers Escape, and the centred privacy link (https only).

#include <QAbstractButton>
#include <QScrollArea>
#include <functional>
#include <string>

class AmbrelFittingScroll : public QScrollArea {
 public:
  // Takes `content`; its layout should end in a stretch, so that content
  // shorter than the room sits at the top.
  explicit AmbrelFittingScroll(QWidget* content, QWidget* parent = nullptr);
  // The content's height at `width`, without any limit.
  int naturalHeight(int width) const;
  // True while the content is taller than the room, so the scroll bar shows.
  bool scrolls() const;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void choose();
  QWidget* content_;
};

class AmbrelCloseButton : public QAbstractButton {
 public:
  explicit AmbrelCloseButton(std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {56, 56}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;
};

class AmbrelPrivacyLink : public QWidget {
 public:
  explicit AmbrelPrivacyLink(const std::string& url, QWidget* parent = nullptr);
  QAbstractButton* button() const { return button_; }

 private:
  QAbstractButton* button_;
};
