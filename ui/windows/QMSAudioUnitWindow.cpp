#include "ui/windows/QMSAudioUnitWindow.h"

QMSAudioUnitWindow::QMSAudioUnitWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}
