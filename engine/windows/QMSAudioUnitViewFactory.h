#pragma once
// The view a plug-in window shows for a unit: the plug-in's own X11 window
// where it has one (and the application runs on X11), else our generic
// parameter view. Main thread only; the unit must outlive the view.

#include <QWidget>
#include <memory>

#include "engine/windows/QMSAudioUnitGenericView.h"

namespace units::lv2 {
class Lv2Unit;
}

// The generic view's access to an LV2 plug-in's parameters.
std::shared_ptr<QMSAudioUnitGenericView::Source> QMSLv2ParameterSource(units::lv2::Lv2Unit& unit);

// A new view (the caller owns it), never null.
QWidget* QMSMakeAudioUnitView(units::lv2::Lv2Unit& unit);
