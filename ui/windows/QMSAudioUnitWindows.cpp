#include "ui/windows/QMSAudioUnitWindows.h"

#include "engine/QMSUnitInstance.h"
#include "ui/windows/QMSAudioUnitViewFactory.h"

QMSAudioUnitWindows::~QMSAudioUnitWindows() = default;

QMSAudioUnitWindows::Entry* QMSAudioUnitWindows::find(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
  auto it = entries_.find(slot.get());
  return it != entries_.end() && it->second.slot.lock() == slot ? &it->second : nullptr;
}

const QMSAudioUnitWindows::Entry* QMSAudioUnitWindows::find(const std::shared_ptr<QMSAudioNodeInfo>& slot) const {
  return const_cast<QMSAudioUnitWindows*>(this)->find(slot);
}

void QMSAudioUnitWindows::dropGone() {
  // A slot that is gone takes its window with it.
  std::erase_if(entries_, [](const auto& e) { return e.second.slot.expired(); });
}

void QMSAudioUnitWindows::qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot,
                                                     const std::shared_ptr<QMSProjectDocument>& document) {
  if (!slot) return;
  dropGone();
  auto node = slot->qms_audio_node();
  if (Entry* entry = find(slot)) {
    if (node && entry->controller->qms_audio_node() == node) {
      entry->my_doc = document;
      entry->controller->setQms_audio_node(node);  // titled with the node's name as it is now
      entry->controller->showWindow();
      return;
    }
    // The slot holds another node since: the kept window shows the old one's unit.
    qms_release_audio_unit_window(slot);
  }
  if (!node) return;
  auto* instance = dynamic_cast<QMSUnitInstance*>(node->qms_unit_instance().get());
  if (!instance || !instance->qms_unit()) return;  // not placed in a graph: no unit to show
  auto controller = std::make_unique<QMSAudioUnitWindowController>(QMSMakeAudioUnitView(instance->qms_unit()));
  controller->setQms_audio_node(node);
  Entry& entry = entries_[slot.get()];
  entry = Entry{slot, std::move(controller), document};
  entry.controller->showWindow();
}

void QMSAudioUnitWindows::qms_close_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
  if (Entry* entry = find(slot)) {
    entry->controller->window()->close();
    entry->my_doc.reset();
  }
}

void QMSAudioUnitWindows::qms_release_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
  qms_close_audio_unit_window(slot);
  entries_.erase(slot.get());
}

QMSAudioUnitWindowController* QMSAudioUnitWindows::controller(const std::shared_ptr<QMSAudioNodeInfo>& slot) const {
  const Entry* entry = find(slot);
  return entry ? entry->controller.get() : nullptr;
}

std::shared_ptr<QMSProjectDocument> QMSAudioUnitWindows::document(const std::shared_ptr<QMSAudioNodeInfo>& slot) const {
  const Entry* entry = find(slot);
  return entry ? entry->my_doc.lock() : nullptr;
}

std::shared_ptr<QMSAudioNode> QMSAudioUnitWindows::qms_node_for_window(const void* window) const {
  for (const auto& [key, entry] : entries_)
    if (entry.controller && entry.controller->isWindowLoaded() && static_cast<const void*>(entry.controller->window()) == window)
      return entry.controller->qms_audio_node();
  return nullptr;
}
