// The engine's live changes: node creation, instrument and effect swaps,
// levels and tempo, while the graph renders.
#include "engine/QMSSimpleAudioEngine.h"
#include "platform/base/MainQueue.h"
#include "wrenlow/WRLLog.h"

namespace {
using units::Scope;
// Runs `work` on the main thread and waits for it.
bool onMain(const std::function<bool()>& work) {
  if (base::MainQueue::shared().isCurrent()) return work();
  bool result = false;
  base::runAndWait(base::MainQueue::shared(), [&] { result = work(); });
  return result;
}
}  // namespace

void QMSSimpleAudioEngine::qms_create_node_block(std::shared_ptr<const QMSAudioComponent> component,
                                                 std::function<void(std::shared_ptr<QMSAudioNode>)> done) {
  if (!component) {
    if (done) done(nullptr);
    return;
  }
  my_engine_queue.async([self = shared_from_this(), component = std::move(component), done = std::move(done)] {
    auto node = std::make_shared<QMSAudioNode>(component);
    units::Graph::NodeId id = 0;
    // Made, prepared and started here, as the build does: a unit that cannot
    // start fails only this node, and the graph plays on.
    auto unit = self->mGraph ? self->qmi_make_unit(node, "qms_create_node qms_setSampleRate") : nullptr;
    const bool added = unit && self->qmi_add_unit(unit, node, &id);
    if (done) done(added ? node : nullptr);
  });
}

bool QMSSimpleAudioEngine::qmi_update(const char* message) {
  const std::int32_t status = mGraph->update();
  logStatus(message, status);
  // A plan the render has not taken in time is still published: the graph
  // holds the change, so the engine's record of it must too, or every later
  // change would work from a chain that is no longer there.
  return status == units::status::kNoErr || status == units::status::kInstanceTimedOut;
}

bool QMSSimpleAudioEngine::qms_update_instrument(const std::shared_ptr<QMSAudioNodeInfo>& slot) {
  return onMain([&] {
    if (!mGraph) return false;
    auto node = slot ? slot->qms_audio_node() : nullptr;
    std::shared_ptr<units::AudioUnit> unit;
    units::Graph::NodeId newId = 0, oldId = 0;
    {
      std::lock_guard lock(my_lock);
      if (const Placed* p = qmi_placed(node)) unit = p->unit, newId = p->id;
      if (const Placed* p = qmi_placed(my_instrument)) oldId = p->id;
    }
    if (node && !unit) return false;  // a node this graph never made
    // The old instrument leaves and the new one joins in one update, so the
    // render goes from one to the other without a period of neither.
    const bool replacing = !(node && node == my_instrument) && my_instrument;
    if (replacing) {
      // Whatever plays the old unit lets go of it before it leaves the graph.
      if (my_instrument_will_change) my_instrument_will_change();
      if (logStatus("qms_update_graph AUGraphDisconnectNodeInput", mGraph->disconnect(my_mixer_id, 0))) return false;
      if (logStatus("qms_update_graph remove old instrument", mGraph->removeNode(oldId))) return false;
    }
    const bool joining = node && node != my_instrument;
    if (joining &&
        logStatus("qms_update_graph new instrument to mixer", mGraph->connect(newId, 0, my_mixer_id, 0)))
      return false;
    if ((replacing || joining) && !qmi_update("qms_update_graph AUGraphUpdate")) return false;
    if (replacing) {
      std::lock_guard lock(my_lock);
      my_instrument->setQms_unit_instance(nullptr);
      std::erase_if(my_placed, [&](const Placed& p) { return p.id == oldId; });
    }
    std::lock_guard lock(my_lock);
    my_instrument = node;
    return true;
  });
}

bool QMSSimpleAudioEngine::qms_update_effects(const std::vector<std::shared_ptr<QMSAudioNodeInfo>>& slots) {
  return onMain([&] {
    if (!mGraph) return false;
    std::vector<std::shared_ptr<QMSAudioNode>> chain;
    std::vector<units::Graph::NodeId> ids;
    std::vector<units::Graph::NodeId> oldIds;
    {
      std::lock_guard lock(my_lock);
      for (const auto& s : slots)
        if (auto node = s ? s->qms_audio_node() : nullptr) {
          const Placed* p = qmi_placed(node);
          // A slot the build left out (or a node of another graph) plays no
          // part; the rest of the chain still changes.
          if (!p) {
            WRLLog::shared().Log_varlog(3, "qms_update_internal_effects %s is not in the graph",
                                        node->qms_generic_name().c_str());
            continue;
          }
          chain.push_back(node);
          ids.push_back(p->id);
        }
      for (const auto& e : my_effects) oldIds.push_back(qmi_placed(e)->id);
    }
    // Rewired as a whole and put in force with one update, so the render
    // never plays a half-built chain.
    if (logStatus("qms_update_graph_effects disconnect output AUGraphDisconnectNodeInput",
                  mGraph->disconnect(my_mixer_output_id, 0)))
      return false;
    for (auto it = oldIds.rbegin(); it != oldIds.rend(); ++it) {
      mGraph->disconnect(*it, 0);
      if (std::find(ids.begin(), ids.end(), *it) == ids.end() &&
          logStatus("qms_update_graph_effects remove effect", mGraph->removeNode(*it)))
        return false;
    }
    units::Graph::NodeId previous = my_mixer_id;
    for (auto id : ids) {
      if (logStatus("qms_update_graph_effects connect instrument to mixer_output", mGraph->connect(previous, 0, id, 0)))
        return false;
      previous = id;
    }
    if (logStatus("qms_update_graph_effects connect instrument to mixer_output",
                  mGraph->connect(previous, 0, my_mixer_output_id, 0)))
      return false;
    if (!qmi_update(ids.empty() ? "qms_update_graph_effects update mixerNodeOutput to outputNode effect"
                                : "qms_update_graph_effects update node to hal"))
      return false;
    std::lock_guard lock(my_lock);
    for (auto id : oldIds)
      if (std::find(ids.begin(), ids.end(), id) == ids.end())
        std::erase_if(my_placed, [&](const Placed& p) {
          if (p.id != id) return false;
          if (p.node) p.node->setQms_unit_instance(nullptr);
          return true;
        });
    my_effects = chain;
    return true;
  });
}

bool QMSSimpleAudioEngine::qms_change_volume_input(float volume) {
  return my_mixer_input && !logStatus("qms_change_volume_input update",
                                      my_mixer_input->setParameter(units::MixerUnit::kVolume, Scope::Input, 0, volume));
}
bool QMSSimpleAudioEngine::qms_change_volume_output(float volume) {
  return my_mixer_output && !logStatus("qms_change_volume_output update",
                                       my_mixer_output->setParameter(units::MixerUnit::kVolume, Scope::Input, 0, volume));
}
bool QMSSimpleAudioEngine::qms_volume_mute_input(bool mute) {
  return my_mixer_input && !logStatus("qms_volume_mute_input", my_mixer_input->setParameter(
                                                                   units::MixerUnit::kVolume, Scope::Output, 0, mute ? 0.0f : 1.0f));
}
bool QMSSimpleAudioEngine::qms_volume_mute_output(bool mute) {
  return my_mixer_output &&
         !logStatus("qms_volume_mute_output remove output",
                    my_mixer_output->setParameter(units::MixerUnit::kVolume, Scope::Output, 0, mute ? 0.0f : 1.0f));
}

namespace {
std::optional<float> level(const std::shared_ptr<units::MixerUnit>& mixer, Scope scope) {
  float v = -1;
  if (!mixer || mixer->parameter(units::MixerUnit::kVolume, scope, 0, &v) != 0) return std::nullopt;
  return v;
}
}  // namespace

std::optional<float> QMSSimpleAudioEngine::qms_volume_input() const { return level(my_mixer_input, Scope::Input); }
std::optional<float> QMSSimpleAudioEngine::qms_volume_output() const { return level(my_mixer_output, Scope::Input); }
bool QMSSimpleAudioEngine::qms_volume_input_is_mute() const { return level(my_mixer_input, Scope::Output) == 0.0f; }
bool QMSSimpleAudioEngine::qms_volume_output_is_mute() const { return level(my_mixer_output, Scope::Output) == 0.0f; }

void QMSSimpleAudioEngine::qms_set_tempo_bpm_value(std::optional<double> bpm) {
  if (bpm) my_tempo.store(static_cast<float>(*bpm));
}
