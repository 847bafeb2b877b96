#pragma once
// The About window's content: the program's icon, name and version line and
// its notice, above the account form it is given. The window carries the
// account windows' identifier. Main thread.

#include <QWidget>
#include <optional>

class AmbrelLabel;

class TLAboutView : public QWidget {
 public:
  static constexpr int kWidth = 460;
  static constexpr int kInitialHeight = 640;
  // The window's content height for a fitting height (0: unknown), given the
  // screen's available height (none without a screen).
  static int aboutHeight(int fit, std::optional<int> availableHeight);

  TLAboutView(QWidget* form, QWidget* parent = nullptr);
  AmbrelLabel* nameLine() const { return name_; }
  AmbrelLabel* versionLine() const { return version_; }
  AmbrelLabel* noticeLine() const { return notice_; }
  QWidget* form() const { return form_; }
  int fittingHeight(int width) const;

 private:
  QWidget* header_;
  AmbrelLabel* name_;
  AmbrelLabel* version_;
  AmbrelLabel* notice_ = nullptr;
  QWidget* form_;
};
