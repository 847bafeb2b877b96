#pragma once
// The controller of one plug-in window: a panel sized to the unit's view and
// kept sized to it when the unit resizes its view (the panel's top-left corner
// stays put), titled with the unit's name, swallowing stray key presses, and
// raising "p_audio_unit_window_become_key" / "p_audio_unit_window_resign_key"
// on the global event center. Main thread only.

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "engine/records/QMSAudioNode.h"
#include "wrenlow/ui/WRLWindowController.h"

class QMSAudioUnitWindowController : public QObject, public WRLWindowController {
 public:
  // Makes the panel around `view`, which becomes its whole content (the panel owns it).
  explicit QMSAudioUnitWindowController(QWidget* view);
  ~QMSAudioUnitWindowController() override;

  QWidget* my_view() const { return my_view_; }
  // The node whose view the panel shows, held weakly; its name titles the panel.
  std::shared_ptr<QMSAudioNode> qms_audio_node() const { return qms_audio_node_.lock(); }
  void setQms_audio_node(const std::shared_ptr<QMSAudioNode>& node);
  // The node's name, whatever the document is called; empty once the node is gone.
  std::string windowTitleForDocumentDisplayName(const std::string& displayName) const;

  // Set only while the controller itself resizes the view and the panel.
  bool resizing() const { return resizing_; }

 protected:
  QWidget* wl_create_window() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followViewSize(QObject* source);
  QPointer<QWidget> my_view_;
  std::weak_ptr<QMSAudioNode> qms_audio_node_;
  bool resizing_ = false;
};
