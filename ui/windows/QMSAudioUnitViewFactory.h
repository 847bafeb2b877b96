#pragma once
// The view a plug-in window shows for a unit: the plug-in's own X11 window
// where it has one (and the application runs on X11), else our generic
// parameter view. The view holds the unit. Main thread only.

#include <QWidget>
#include <memory>

#include "ui/windows/QMSAudioUnitGenericView.h"
#include "platform/units/AudioUnit.h"

// The generic view's access to a unit's global parameters; LV2 plug-ins'
// lists of named values come along.
std::shared_ptr<QMSAudioUnitGenericView::Source> QMSAudioUnitParameterSource(std::shared_ptr<units::AudioUnit> unit);

// A new view (the caller owns it), never null for a unit.
QWidget* QMSMakeAudioUnitView(const std::shared_ptr<units::AudioUnit>& unit);
