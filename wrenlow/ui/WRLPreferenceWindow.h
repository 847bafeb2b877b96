#pragma once
// The preference window: a toolbar of panes over the chosen pane.

#include <QMainWindow>

class WRLPreferenceWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit WRLPreferenceWindow(QWidget* parent = nullptr);
};
