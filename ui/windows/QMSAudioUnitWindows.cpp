#include "ui/windows/QMSAudioUnitWindows.h"

#include "engine/QMSUnitInstance.h"
#include "ui/windows/QMSAudioUnitViewFactory.h"
#include "wrenlow/WRLLog.h"

namespace {

// The unit of a node placed in a graph, or null.
std::shared_ptr<units::AudioUnit> runningUnit(const std::shared_ptr<QMSAudioNode>& node) {
  auto* instance = node ? dynamic_cast<QMSUnitInstance*>(node->qms_unit_instance().get()) : nullptr;
  return instance ? instance->qms_unit() : nullptr;
}

}  // namespace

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
  const auto unit = runningUnit(node);
  if (Entry* entry = find(slot)) {
    // A view made before its unit started shows none of it: it is made again
    // from the unit once that runs.
    if (node && entry->controller->qms_audio_node() == node && (entry->ready || !unit || !unit->isInitialized())) {
      entry->my_doc = document;
      entry->controller->setQms_audio_node(node);  // titled with the node's name as it is now
      entry->controller->showWindow();
      return;
    }
    // The slot holds another node since (the kept window shows the old one's
    // unit), or the unit has started since its view was made.
    qms_release_audio_unit_window(slot);
  }
  if (!unit) return;  // not placed in a graph: no unit to show
  QWidget* view = QMSMakeAudioUnitView(unit);
  const auto* generic = dynamic_cast<QMSAudioUnitGenericView*>(view);
  WRLLog::shared().Log_varlog(4, "Plug-in window: %s, %s", unit->name().c_str(),
                              generic ? (std::to_string(generic->rowCount()) + " parameters").c_str() : "its own view");
  auto controller = std::make_unique<QMSAudioUnitWindowController>(view);
  controller->setQms_audio_node(node);
  Entry& entry = entries_[slot.get()];
  entry = Entry{slot, std::move(controller), document, unit->isInitialized()};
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
