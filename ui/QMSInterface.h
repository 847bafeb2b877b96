#pragma once
// Puts the vector interface into the application shell: the real main view of
// document windows and the interface-scale part of the shell's seams. Also
// sets the GL surface format, so call it before the application object exists.

struct QMSShellSeams;

void QMSInstallInterface(QMSShellSeams& seams);
