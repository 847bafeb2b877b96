#pragma once
// Inside the LV2 layer only: what a running plug-in holds. The render path
// (Lv2UnitRender.cpp) reads the buffers and atomics; everything else is set
// up before the first render and changed only by the main side.

#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/units/AudioUnit.h"
#include "platform/units/lv2/Lv2Internal.h"
#include "platform/units/lv2/Lv2TimePosition.h"
#include "platform/units/lv2/Lv2Unit.h"
#include "platform/units/lv2/Lv2Worker.h"

namespace units::lv2 {

struct Lv2Unit::Impl {
  enum class PortKind { AudioIn, AudioOut, ControlIn, ControlOut, AtomIn, AtomOut, CV, Unused };

  // An atom port's buffer, 8-byte aligned as atoms require.
  struct AtomBuffer {
    std::uint32_t port = 0;
    bool input = false;
    bool midi = false;
    bool time = false;  // takes time:Position
    std::unique_ptr<std::uint64_t[]> storage;
    std::uint32_t capacity = 0;  // bytes, header included
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(storage.get()); }
  };

  Lv2World* world = nullptr;
  Lv2PluginInfo info;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  double sampleRate = 0;
  std::uint32_t maximumFrames = 0;
  bool inPlaceBroken = false;

  // Features handed to the plug-in; they live as long as the instance.
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};
  std::int32_t minBlock = 0, maxBlock = 0, sequenceSize = 0;
  float rate = 0;
  LV2_Options_Option options[5]{};
  LV2_Log_Log log{};
  Lv2Worker worker;
  LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{}, workerFeature{},
      defaultStateFeature{}, logFeature{};
  std::vector<const LV2_Feature*> features;

  std::vector<PortKind> ports;
  std::vector<std::uint32_t> audioIn, audioOut, controlIn, controlOut;
  std::map<std::string, std::uint32_t> portBySymbol;
  std::unique_ptr<float[]> controlBuffers;                // what the plug-in reads and writes, per port
  std::unique_ptr<std::atomic<float>[]> controlValues;    // wanted inputs, last outputs, per port
  std::vector<Lv2Parameter> parameters;
  std::vector<int> parameterByPort;  // index into parameters, or -1
  std::vector<AtomBuffer> atoms;
  int midiInBuffer = -1;  // index into atoms
  int enabledPort = -1;
  int freewheelPort = -1;
  int latencyPort = -1;

  std::vector<float> silence;                 // maximumFrames zeros
  std::vector<std::vector<float>> discard;    // per plug-in output
  std::vector<std::vector<float>> inputCopy;  // per plug-in input, for plug-ins that cannot work in place
  std::vector<float> cvScratch;

  LV2_Atom_Forge forge{};
  LV2_URID atomSequence = 0, atomChunk = 0, midiEventUrid = 0, atomFloat = 0, atomDouble = 0, atomInt = 0,
           atomBool = 0, atomLong = 0;

  // The most MIDI events a block brings, and as many again kept from blocks
  // a restore held.
  static constexpr std::uint32_t kMaxEvents = AudioUnit::kMaxEventsPerPeriod;
  // Render thread only: events of held blocks, for the next block that runs.
  Lv2MidiEvent carried[kMaxEvents]{};
  std::uint32_t carriedCount = 0;
  // Render thread only: what the plug-in was last told of the time position,
  // and where its own count has the beat now.
  Lv2TimeUrids timeUrids;
  bool takesTime = false;
  bool toldTime = false;
  Lv2Transport told;
  double expectedBeat = 0;

  std::atomic<bool> bypassed{false};
  // The render's hand-shake with a state restore: the render marks itself
  // rendering before it looks at `held`, the restore sets `held` before it
  // waits for `rendering` to clear, so the two never run the plug-in at once.
  std::atomic<bool> held{false};
  std::atomic<bool> rendering{false};

  std::recursive_mutex listenerMutex;
  ParameterListener listener;
  std::mutex stateMutex;  // one save or restore at a time

  ~Impl();
  // Finds the plug-in, checks its features, discovers its ports, makes the
  // instance and gives it its default state. World's mutex held.
  bool setUp(const std::string& pluginUri, std::string* error);
  void holdRender();
  void releaseRender();
  void notify(std::uint32_t id, float value);
  // Restores a lilv state with the render held, then tells the listener.
  bool restore(LilvState* state, std::string* error);

 private:
  // The steps of setUp, in order.
  void mapUrids();
  void offerFeatures();
  bool checkFeatures(std::string* error);
  bool discoverPorts(std::string* error);
  void addControlPort(std::uint32_t index, const LilvPort* port, bool input, float minimum, float maximum,
                      float defaultValue);
  void addAtomPort(std::uint32_t index, const LilvPort* port, bool input, const LilvNode* timePosition);
  bool instantiate(std::string* error);
  void restoreDefaultState();
};

}  // namespace units::lv2
