/*
 * Connects the concrete interface classes to the document layer and the shell. View and controller
 * factories are handed over as callbacks that build an object per call, and the shell's seams
 * receive new implementations. The audio seam is only read, so it must be filled before the call
 * if the top bar is to get its audio manager.
 */
#include "ui/QMSInterface.h"

#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSAudioManagerSeam.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSShellSeams.h"
#include "platform/gfx/GLSurface.h"
#include "ui/QMSNSMainView.h"
#include "ui/QMSPianoRollViewController.h"
#include "ui/QMSTopBarAudioManager.h"
#include "ui/QMSTopViewController.h"
#include "ui/TLShellSeams.h"
#include "ui/TLStatusView.h"
#include "ui/vector/TLNVGUIScale.h"

namespace {

class InterfaceScale final : public QMSInterfaceScaleSeam {
 public:
  void tl_installMenuItem() override { TLNVGUIScale::shared().tl_installMenuItem(); }
};

}  // namespace

void QMSInstallInterface(QMSShellSeams& seams) {
  gfx::setDefaultSurfaceFormat();
  QMSDocument::setMainViewFactory([](int, int) -> WRLView* { return new QMSNSMainView; });
  QMSDocumentController::setPianoRollViewControllerFactory(
      [](QMSDocument* document) { return QMSPianoRollViewController::qms_make(document); });
  // The stated return type converts the result to the base controller pointer.
  QMSDocumentController::setTopViewControllerFactory(
      [](QMSDocument* document) -> std::shared_ptr<QMSController> { return QMSTopViewController::make(document); });
  // The top bar asks the shell's coordinator, when it is the real one.
  if (auto* coordinator = dynamic_cast<QMSAudioManagerSeam*>(seams.audio.get()))
    QMSTopBarCoordinator::install(std::make_shared<QMSTopBarAudioManager>(coordinator->manager()));
  // These assignments replace whatever the four seams held before; the audio seam stays as it was.
  seams.interface_scale = std::make_shared<InterfaceScale>();
  seams.recordings = std::make_shared<TLRecordingsShellSeam>();
  seams.status_item = std::make_shared<TLStatusItem>();
  seams.touch_bar = std::make_shared<QMSTouchBarShellSeam>();
}
