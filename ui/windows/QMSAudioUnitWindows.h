#pragma once
// The plug-in windows of slots: a slot's window controller is made on its
// first show around its node's view and kept for later shows of that node
// (each titles the window with the node's name); closing hides the window and
// forgets the document but keeps the controller; releasing drops it (the
// coordinator releases a document's windows before the graph that holds their
// units is torn down, when another document is bound and when the document
// closes). A slot without a node shows nothing. A window shown before its
// unit started is made again from the unit at the first show after it has.
// Main thread only.

#include <map>
#include <memory>

#include "engine/core/QMSProjectDocument.h"
#include "engine/records/QMSAudioNodeInfo.h"
#include "ui/windows/QMSAudioUnitWindowController.h"

class QMSAudioUnitWindows {
 public:
  ~QMSAudioUnitWindows();

  void qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot,
                                  const std::shared_ptr<QMSProjectDocument>& document);
  void qms_close_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot);
  void qms_release_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot);

  // The slot's controller, or null.
  QMSAudioUnitWindowController* controller(const std::shared_ptr<QMSAudioNodeInfo>& slot) const;
  // The node whose plug-in window is `window` (a top-level widget), or null.
  std::shared_ptr<QMSAudioNode> qms_node_for_window(const void* window) const;
  // The document whose window last showed the slot's window; null after close.
  std::shared_ptr<QMSProjectDocument> document(const std::shared_ptr<QMSAudioNodeInfo>& slot) const;

 private:
  struct Entry {
    std::weak_ptr<QMSAudioNodeInfo> slot;
    std::unique_ptr<QMSAudioUnitWindowController> controller;
    std::weak_ptr<QMSProjectDocument> my_doc;
    bool ready = false;  // the view was made from a started unit
  };
  Entry* find(const std::shared_ptr<QMSAudioNodeInfo>& slot);
  const Entry* find(const std::shared_ptr<QMSAudioNodeInfo>& slot) const;
  void dropGone();
  std::map<const QMSAudioNodeInfo*, Entry> entries_;
};
