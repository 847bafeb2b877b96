/*
 * Embeds the X11 window of an LV2 plug-in in a native Qt widget. make refuses a unit without an
 * X11 UI or a platform other than xcb, then creates the widget and hands its window id to the host
 * as the parent. From then on a timer drives the host, and the host's resize calls set the
 * widget's size.
 */
#include "engine/windows/QMSAudioUnitX11View.h"

#include <QGuiApplication>

#include "platform/units/lv2/Lv2UiHost.h"
#include "platform/units/lv2/Lv2Unit.h"

QMSAudioUnitX11View::QMSAudioUnitX11View() {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
}

QMSAudioUnitX11View::~QMSAudioUnitX11View() {
  idle_.stop();
  host_.reset();  // the plug-in's window goes before ours
}

QMSAudioUnitX11View* QMSAudioUnitX11View::make(units::lv2::Lv2Unit& unit, std::string* error) {
  if (!units::lv2::Lv2UiHost::hasX11Ui(unit)) {
    if (error) *error = "The plug-in " + unit.info().name + " has no window of its own.";
    return nullptr;
  }
  if (QGuiApplication::platformName() != "xcb") {
    if (error) *error = "Plug-in windows need X11.";
    return nullptr;
  }
  auto* view = new QMSAudioUnitX11View();
  view->resize(1, 1);
  const unsigned long parent = static_cast<unsigned long>(view->winId());
  view->host_ = units::lv2::Lv2UiHost::make(unit, parent, error);
  if (!view->host_) {
    delete view;
    return nullptr;
  }
  if (view->host_->width() > 0 && view->host_->height() > 0) view->resize(view->host_->width(), view->host_->height());
  view->host_->setResizeHandler([view](int width, int height) { view->resize(width, height); });
  view->idle_.setInterval(33);
  // When idle answers false, the top-level window holding this view is closed. At 33 ms it is
  // called about 30 times a second.
  QObject::connect(&view->idle_, &QTimer::timeout, view, [view] {
    if (!view->host_->idle() && view->window()) view->window()->close();
  });
  view->idle_.start();
  return view;
}

unsigned long QMSAudioUnitX11View::pluginWindow() const { return host_ ? host_->window() : 0; }
