#pragma once
// A view holding a plug-in's own X11 window. The view is a native window the
// plug-in's window lives in; it takes the size the plug-in asks for and lets
// the plug-in draw about 30 times a second. When the plug-in goes (its unit
// is uninitialised) its window goes first and the view stays empty. Main
// thread only.

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

namespace units::lv2 {
class Lv2AudioUnit;
class Lv2UiHost;
}  // namespace units::lv2

class QMSAudioUnitX11View : public QWidget {
 public:
  // Null, with the reason, when the plug-in has no X11 window, is not
  // initialised, or the application does not run on X11.
  static QMSAudioUnitX11View* make(const std::shared_ptr<units::lv2::Lv2AudioUnit>& unit, std::string* error);
  ~QMSAudioUnitX11View() override;

  // The plug-in's own window; 0 once it is gone.
  unsigned long pluginWindow() const;

 private:
  QMSAudioUnitX11View();
  void dropPluginWindow();
  std::shared_ptr<units::lv2::Lv2AudioUnit> unit_;
  std::unique_ptr<units::lv2::Lv2UiHost> host_;
  QTimer idle_;
};
