/*
 * Embeds an LV2 plug-in's X11 interface in a Qt widget. make checks the unit, the interface and
 * the platform before it builds anything, then hands the widget's native window id to the host as
 * parent. A timer then drives the host, and both the unit's release callback and the destructor
 * tear it down through dropPluginWindow.
 */
#include "ui/windows/QMSAudioUnitX11View.h"

#include <QGuiApplication>

#include "platform/units/lv2/Lv2AudioUnit.h"
#include "platform/units/lv2/Lv2UiHost.h"
#include "platform/units/lv2/Lv2Unit.h"

QMSAudioUnitX11View::QMSAudioUnitX11View() {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
}

QMSAudioUnitX11View::~QMSAudioUnitX11View() {
  // The callback holds a bare pointer to this view, and the shared unit may outlive it.
  if (unit_) unit_->setWillReleasePlugin(nullptr);
  dropPluginWindow();  // the plug-in's window goes before ours
}

void QMSAudioUnitX11View::dropPluginWindow() {
  idle_.stop();
  host_.reset();
}

QMSAudioUnitX11View* QMSAudioUnitX11View::make(const std::shared_ptr<units::lv2::Lv2AudioUnit>& unit,
                                               std::string* error) {
  units::lv2::Lv2Unit* plugin = unit ? unit->lv2Unit() : nullptr;
  if (!plugin) {
    if (error) *error = "The plug-in is not running.";
    return nullptr;
  }
  if (!units::lv2::Lv2UiHost::hasX11Ui(*plugin)) {
    if (error) *error = "The plug-in " + plugin->info().name + " has no window of its own.";
    return nullptr;
  }
  if (QGuiApplication::platformName() != "xcb") {
    if (error) *error = "Plug-in windows need X11.";
    return nullptr;
  }
  auto* view = new QMSAudioUnitX11View();
  view->resize(1, 1);
  // winId() creates the native window if there is none yet, so the host gets a parent that exists.
  const unsigned long parent = static_cast<unsigned long>(view->winId());
  view->host_ = units::lv2::Lv2UiHost::make(*plugin, parent, error);
  if (!view->host_) {
    delete view;
    return nullptr;
  }
  view->unit_ = unit;
  unit->setWillReleasePlugin([view] { view->dropPluginWindow(); });
  if (view->host_->width() > 0 && view->host_->height() > 0) view->resize(view->host_->width(), view->host_->height());
  view->host_->setResizeHandler([view](int width, int height) { view->resize(width, height); });
  view->idle_.setInterval(33);
  QObject::connect(&view->idle_, &QTimer::timeout, view, [view] {
    // A false idle() ends the interface: the whole top-level window closes, not just this view.
    if (view->host_ && !view->host_->idle() && view->window()) view->window()->close();
  });
  view->idle_.start();
  return view;
}

unsigned long QMSAudioUnitX11View::pluginWindow() const { return host_ ? host_->window() : 0; }
