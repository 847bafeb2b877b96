// Listening to the parameters of the plug-in whose window has the keys, so
// that the document learns its plug-in's state changed and saves it.
#include "engine/QMSParameterWatch.h"
#include "engine/QMSSimpleAudioEngine.h"

// The parameter list is read before anything is changed, so a unit that cannot give one keeps the
// watch it had.
void QMSSimpleAudioEngine::qms_listen_parameters(const std::shared_ptr<QMSAudioNode>& node) {
  const auto unit = qms_unit(node);
  if (!unit) return;
  std::vector<units::ParameterInfo> parameters;
  if (logStatus("qmi_listen_parameters qms_parameter_list", unit->parameterList(units::Scope::Global, &parameters)))
    return;
  // Leaves at most one watch per node: listening twice replaces the entry instead of reporting
  // each change twice.
  qms_remove_listen_parameters(node);
  // The engine owns the watch, so a strong pointer in its callback would keep the engine alive
  // through itself.
  std::weak_ptr<QMSSimpleAudioEngine> engine = weak_from_this();
  auto watch = std::make_unique<QMSParameterWatch>(unit, [engine] {
    const auto self = engine.lock();
    if (!self) return;
    if (const auto delegate = self->qmp_delegate.lock()) delegate->qmp_changed_audiounit_parameter();
  });
  my_parameter_watches.push_back({node, std::move(watch)});
}

void QMSSimpleAudioEngine::qms_remove_listen_parameters(const std::shared_ptr<QMSAudioNode>& node) {
  // Entries whose node is gone are swept out too, whichever node was asked for.
  std::erase_if(my_parameter_watches, [&](const Watched& w) {
    const auto watched = w.node.lock();
    return !watched || watched == node;
  });
}

bool QMSSimpleAudioEngine::qms_listens_parameters(const std::shared_ptr<QMSAudioNode>& node) const {
  for (const auto& w : my_parameter_watches)
    if (w.node.lock() == node) return true;
  return false;
}
