#pragma once
// The status-bar chord display: a small dark box (black at 20 %, corners of
// 4) with one centred label, the chord the top bar names. It shows nothing
// until the first chord is written and keeps the last text until the next.
// On the desktop it is shown through the status area (a tray icon that is the
// view rendered, with the text as its tooltip) where a tray host runs, so the
// chord is readable while the program is in the background. Main thread only.

#include <QWidget>
#include <memory>
#include <string>

#include "ui/documents/QMSShellSeams.h"

class QLabel;
class QSystemTrayIcon;

class TLStatusView : public QWidget {
  Q_OBJECT
 public:
  explicit TLStatusView(QRect frame, QWidget* parent = nullptr);
  void assign_string(const std::string& text);
  QLabel* label() const { return my_label; }
  // The view as it is drawn, at `ratio` device pixels per point.
  QImage tl_render(double ratio = 2) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* my_label;
};

// The status item: the view and, where the desktop has a status area, its tray icon.
class TLStatusItem final : public QMSStatusItemSeam {
 public:
  TLStatusItem();
  ~TLStatusItem() override;
  void make_status_item() override;
  bool has_status_view() const override { return my_view != nullptr; }
  void assign_string(const std::string& text) override;
  TLStatusView* view() const { return my_view.get(); }
  QSystemTrayIcon* trayIcon() const { return my_tray.get(); }

 private:
  void tl_update_icon();
  std::unique_ptr<TLStatusView> my_view;
  std::unique_ptr<QSystemTrayIcon> my_tray;
};
