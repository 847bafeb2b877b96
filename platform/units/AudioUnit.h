#pragma once
// One unit: an instrument, an effect, a mixer, a converter or an output, behind
// typed calls for the properties the engine uses. Built-in units live in this
// folder; LV2 plug-ins implement it in lv2/; the output unit in OutputUnit.h.
//
// Threads: the render-thread calls are `process` and, inside it, `render` and
// the render notifications; they never block, lock, allocate or log.
// `sendMidiEvent`, `parameter` / `setParameter` and the atomic state (bypass)
// are safe from any thread. Everything else is called from one control thread
// at a time (the main thread or the engine queue), never during `process` for
// the calls that say "not while rendering".
//
// Statuses are those of UnitTypes.h (0 is success).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MpscRing.h"
#include "platform/units/UnitTypes.h"

namespace units {

class AudioUnit {
 public:
  // The most MIDI events one period delivers; later ones wait for the next.
  static constexpr std::uint32_t kMaxEventsPerPeriod = 512;
  static constexpr std::uint32_t kDefaultMaximumFrames = 1156;

  explicit AudioUnit(ComponentDescription description, std::string name);
  virtual ~AudioUnit();
  AudioUnit(const AudioUnit&) = delete;
  AudioUnit& operator=(const AudioUnit&) = delete;

  // Identity.
  const ComponentDescription& description() const { return description_; }
  const std::string& name() const { return name_; }
  // "type-subtype-manufacturer".
  std::string identity() const { return componentIdentity(description_); }
  bool isMusicDevice() const { return description_.type == kTypeMusicDevice; }
  // Music devices and music effects take MIDI.
  bool acceptsMidi() const { return isMusicDevice() || description_.type == kTypeMusicEffect; }

  // Life cycle. Initialising allocates what the render needs for the stream
  // formats and maximum frames set; formats and maximum frames are set before.
  std::int32_t initialize();
  void uninitialize();
  bool isInitialized() const { return initialized_; }

  // Stream format of one bus (element). Input and output scopes; a unit answers
  // kInvalidElement for a bus it does not have. Setting a different format on an
  // initialised unit answers kCannotDoInCurrentContext.
  virtual std::int32_t streamFormat(Scope scope, std::uint32_t element, StreamFormat* format) const;
  virtual std::int32_t setStreamFormat(Scope scope, std::uint32_t element, const StreamFormat& format);
  // Bus counts (the mixer's input buses can be set; other units answer
  // kPropertyNotWritable).
  virtual std::int32_t elementCount(Scope scope, std::uint32_t* count) const;
  virtual std::int32_t setElementCount(Scope scope, std::uint32_t count);
  // The most frames one render asks for; not while initialised.
  std::uint32_t maximumFramesPerSlice() const { return maximumFrames_; }
  std::int32_t setMaximumFramesPerSlice(std::uint32_t frames);

  // The unit's whole state (parameters and its own data) as bytes for a preset;
  // setting it answers kInvalidPropertyValue for bytes it cannot read.
  virtual std::int32_t classInfo(std::vector<std::uint8_t>* state) const;
  virtual std::int32_t setClassInfo(const std::vector<std::uint8_t>& state);
  // Presets the unit ships with, and the one in force (number -1 and an empty
  // name when none was chosen).
  virtual std::vector<FactoryPreset> factoryPresets() const;
  virtual std::int32_t presentPreset(FactoryPreset* preset) const;
  virtual std::int32_t setPresentPreset(const FactoryPreset& preset);

  // Parameters of a scope; `element` is the bus for per-bus parameters.
  virtual std::int32_t parameterList(Scope scope, std::vector<ParameterInfo>* parameters) const;
  // Any thread.
  virtual std::int32_t parameter(std::uint32_t id, Scope scope, std::uint32_t element, float* value) const;
  virtual std::int32_t setParameter(std::uint32_t id, Scope scope, std::uint32_t element, float value);
  // Told of each parameter changed by the unit itself or through setParameter,
  // on the thread that changed it (never the render thread). Replacing or
  // clearing the listener waits for a call in flight.
  using ParameterListener = std::function<void(std::uint32_t id, Scope scope, std::uint32_t element, float value)>;
  void setParameterListener(ParameterListener listener);

  // Effects may be bypassed: input bus 0 passes to the output unchanged. Any thread.
  virtual bool canBypass() const;
  bool isBypassed() const { return bypassed_.load(std::memory_order_acquire); }
  std::int32_t setBypass(bool bypass);
  // Frames the unit delays its output by.
  virtual std::uint32_t latencyFrames() const { return 0; }
  // The level-metering mode of mixers; other units answer kInvalidProperty.
  virtual std::int32_t setMeteringMode(bool on);
  // Set before the unit renders (the render reads them). Giving a rendering
  // unit the callbacks it has writes nothing.
  void setHostCallbacks(const HostCallbacks& callbacks) {
    if (!(host_ == callbacks)) host_ = callbacks;
  }
  const HostCallbacks& hostCallbacks() const { return host_; }

  // Music devices: queues one event by its stamp; any thread, never blocks.
  // False when the unit takes no MIDI or its queue is full (the event is lost).
  bool sendMidiEvent(const MidiEvent& event);
  // Render thread, inside this unit's pre-render notification only: an event
  // at a frame of the period about to render.
  bool addMidiEventAtFrame(const FrameMidiEvent& event);

  // Render notifications, before and after each render. At most four per unit.
  // Adding answers kCannotDoInCurrentContext when all are taken. Removing
  // returns once no call to it is running, so its user data may go.
  enum class RenderPhase { PreRender, PostRender };
  using RenderNotify = void (*)(void* userData, RenderPhase phase, const RenderContext& context);
  std::int32_t addRenderNotify(RenderNotify notify, void* userData);
  void removeRenderNotify(RenderNotify notify, void* userData);

  // Render thread: one period. Runs the pre-render notifications, places the
  // queued MIDI at its frames, renders (or passes the input through when
  // bypassed) and runs the post-render notifications. The context's output
  // channels are written; an uninitialised unit writes silence and answers
  // kUninitialized; more frames than the maximum answer kTooManyFramesToProcess.
  std::int32_t process(const RenderContext& context);

  // Where a stamped event falls in a period (render rule of RenderContext):
  // frame >= 0 in this period; -1 when it belongs to a later one.
  static std::int64_t frameForStamp(std::uint64_t stamp, const RenderContext& context);

 protected:
  // What a unit does on initialise and uninitialise; not while rendering.
  virtual std::int32_t doInitialize() { return status::kNoErr; }
  virtual void doUninitialize() {}
  // Render thread: fill context.output from context.inputs; `events` are
  // ordered by frame, each below context.frames.
  virtual std::int32_t render(const RenderContext& context, const FrameMidiEvent* events, std::uint32_t eventCount) = 0;
  // Tells the listener; units call it when they change a parameter themselves.
  void notifyParameterChanged(std::uint32_t id, Scope scope, std::uint32_t element, float value);
  // The formats the base keeps for units with fixed buses.
  StreamFormat inputFormat_{};
  StreamFormat outputFormat_{};
  std::uint32_t inputBuses_ = 1;
  std::uint32_t outputBuses_ = 1;

 private:
  // One registration, published whole behind one pointer: the render never
  // pairs a notify with another registration's user data, or with none.
  struct NotifyRegistration {
    RenderNotify notify;
    void* userData;
  };
  static constexpr std::size_t kMaxRenderNotifies = 4;
  void runNotifies(RenderPhase phase, const RenderContext& context);

  const ComponentDescription description_;
  const std::string name_;
  bool initialized_ = false;
  std::uint32_t maximumFrames_ = kDefaultMaximumFrames;
  std::atomic<bool> bypassed_{false};
  HostCallbacks host_{};
  base::MpscRing<MidiEvent> midi_{1024};
  struct ListenerState;
  std::shared_ptr<ListenerState> listener_;
  // Null for a free slot. A removed registration is freed once no render can
  // still be calling it.
  std::atomic<const NotifyRegistration*> notifies_[kMaxRenderNotifies] = {};
  // Odd while the render thread is inside the notifications.
  std::atomic<std::uint64_t> notifyEpoch_{0};
  // Render thread only.
  FrameMidiEvent events_[kMaxEventsPerPeriod];
  std::uint32_t eventCount_ = 0;
  MidiEvent pending_[kMaxEventsPerPeriod];  // taken off the queue, due in a later period
  std::uint32_t pendingCount_ = 0;
};

}  // namespace units
