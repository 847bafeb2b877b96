/*
 * Replaces a project's document, its services and its audio units with in-memory versions that
 * record what they are asked to do. Tests fill the device, component and endpoint lists beforehand
 * and read the recorded errors, windows and presets afterwards. Creating a node is split in two: a
 * request that names a component is parked in creations, and it is answered when the test calls
 * finishCreation().
 */
#pragma once
// In-process stand-ins for the project controller's document and coordinator.

#include <map>
#include <thread>

#include "engine/core/QMSProjectDocument.h"
#include "engine/core/QMSProjectServices.h"
#include "engine/records/QMSAudioUnitInstance.h"
#include "platform/base/MainQueue.h"

namespace projecttest {

// Packs four characters into one number, the first in the highest byte: "aumu" gives 0x61756d75.
// The parameter type accepts only arrays of five characters, four plus the terminator, and the
// cast to uint8_t keeps characters above 0x7f from spreading their sign into the other bytes.
inline constexpr std::uint32_t fourCC(const char (&c)[5]) {
  return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
         (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

inline std::shared_ptr<QMSAudioComponent> component(const char (&type)[5], const char (&sub)[5], const char (&maker)[5],
                                                    std::string name) {
  return std::make_shared<QMSAudioComponent>(QMSAudioComponentDescription{fourCC(type), fourCC(sub), fourCC(maker)},
                                             std::move(name));
}

// A unit whose state is a dictionary; refuses presets when told to.
struct FakeUnit : QMSAudioUnitInstance {
  base::Value state = base::Value(base::Dict{{"program", 0}});
  std::int32_t refuseWith = 0;
  bool bypass = false;
  std::vector<base::Value> applied;
  std::optional<base::Value> qms_presets() override { return state; }
  std::int32_t qms_set_preset(const base::Value& preset) override {
    // Recorded before the refusal check, so refused presets show up in applied too while state
    // stays as it was.
    applied.push_back(preset);
    if (refuseWith) return refuseWith;
    state = preset;
    return 0;
  }
  bool qms_is_bypass() override { return bypass; }
  void qms_set_bypass(bool b) override { bypass = b; }
};

struct TestDocument : QMSProjectDocument {
  std::shared_ptr<WRLEventCenter> center = WRLEventCenter::WLNotificationCenter("tolvane_doc");
  WRLUndoManager undo;
  std::vector<WRLError> errors;

  std::shared_ptr<WRLEventCenter> qms_notification_center() const override { return center; }
  WRLUndoManager& qms_undo_manager() override { return undo; }
  // Keeps the error for the test to read and runs the completion before returning, so no event
  // loop is needed to go on.
  void qms_error_completionHandler(const WRLError& error, std::function<void()> completion) override {
    errors.push_back(error);
    if (completion) completion();
  }
};

struct TestServices : QMSProjectServices {
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> inputs, outputs;
  std::vector<std::shared_ptr<const QMSAudioComponent>> installed;
  std::map<std::string, std::shared_ptr<MidiEndpoint>> destinations;
  struct Creation {
    std::shared_ptr<const QMSAudioComponent> component;
    NodeCompletion completion;
  };
  std::vector<Creation> creations;
  std::vector<std::shared_ptr<QMSAudioNodeInfo>> shown, closed;

  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_input_devices() override { return inputs; }
  std::vector<std::shared_ptr<QMSAudioDeviceModel>> qms_avaiable_audio_hal_output_devices() override { return outputs; }
  std::shared_ptr<const QMSAudioComponent> qms_audio_component_for_guid(const std::string& guid) override {
    for (const auto& c : installed)
      if (QMSAudioNode::QMS_GUID_COMPONENT_DESC(*c) == guid) return c;
    return nullptr;
  }
  std::shared_ptr<MidiEndpoint> qms_midi_endpoint_for_guid_input(const std::string& guid, bool input) override {
    if (input) return nullptr;
    auto it = destinations.find(guid);
    return it == destinations.end() ? nullptr : it->second;
  }
  void qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent> c,
                                           NodeCompletion completion) override {
    // Without a component the answer comes at once, as the coordinator's does.
    if (!c) return completion(nullptr);
    // The completion is held here, so the caller sees a creation that is still under way.
    creations.push_back({std::move(c), std::move(completion)});
  }
  void qms_show_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot,
                                  const std::shared_ptr<QMSProjectDocument>&) override {
    shown.push_back(slot);
  }
  void qms_close_audio_unit_window(const std::shared_ptr<QMSAudioNodeInfo>& slot) override { closed.push_back(slot); }

  // Answers the oldest pending creation from another thread, as the engine
  // queue does, with a node holding a unit (or none), then runs the main queue.
  std::shared_ptr<FakeUnit> finishCreation(bool succeed = true) {
    // Needs at least one parked creation, as front() on an empty vector is undefined. The entry is
    // taken out before its completion runs, so a completion that asks for another node appends to
    // a consistent list.
    Creation c = std::move(creations.front());
    creations.erase(creations.begin());
    std::shared_ptr<QMSAudioNode> node;
    std::shared_ptr<FakeUnit> unit;
    if (succeed) {
      node = std::make_shared<QMSAudioNode>(c.component);
      unit = std::make_shared<FakeUnit>();
      node->setQms_unit_instance(unit);
    }
    std::thread engine([&] { c.completion(node); });
    // Joining first means that whatever the completion posted is already in the main queue when
    // runPending() starts, so it is handled before this returns.
    engine.join();
    base::MainQueue::shared().runPending();
    return unit;
  }
};

}  // namespace projecttest
