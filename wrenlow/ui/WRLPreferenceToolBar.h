#pragma once
// The preference window's toolbar: one button per pane; choosing one shows that
// pane and fits the window to it. Main thread only.

#include <QToolBar>
#include <string>
#include <vector>

class QMainWindow;
class QStackedWidget;
class WRLPreferenceSingleView;

class WRLPreferenceToolBar : public QToolBar {
  Q_OBJECT
 public:
  // Puts itself and the panes (which it takes) into the window.
  WRLPreferenceToolBar(const std::string& name, const std::vector<WRLPreferenceSingleView*>& views, QMainWindow* window);

  const std::vector<WRLPreferenceSingleView*>& views() const { return views_; }
  void selectPane(int index);
  int selectedPane() const;
  WRLPreferenceSingleView* paneWithIdentifier(const std::string& identifier) const;

 private:
  QMainWindow* window_;
  QStackedWidget* stack_;
  std::vector<WRLPreferenceSingleView*> views_;
};
